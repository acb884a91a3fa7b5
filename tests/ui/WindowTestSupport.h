#pragma once
// A non-persistent workspace for window tests: private folders, an empty model cache, and a
// registry read from a manifest the test writes (or none, so the platform recognizer answers).

#include "AppTestSupport.h"
#include "app/Capture.h"
#include "app/Workspace.h"
#include "engine/OCREngine.h"
#include "TestManifest.h"
#include "modelkit/ModelRegistry.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace quillon::ui::testsupport {

class WindowTest : public app::testsupport::IsolatedFolders {
protected:
    void SetUp() override
    {
        IsolatedFolders::SetUp();
        m_savedHubCache = qgetenv("HF_HUB_CACHE");
        qputenv("HF_HUB_CACHE", m_files.filePath(QStringLiteral("hub")).toUtf8());
    }

    void TearDown() override
    {
        m_workspace.reset();
        m_registry.reset();
        if (!m_savedPath.isNull()) qputenv("PATH", m_savedPath);
        if (m_savedHubCache.isEmpty()) qunsetenv("HF_HUB_CACHE");
        else qputenv("HF_HUB_CACHE", m_savedHubCache);
        IsolatedFolders::TearDown();
    }

    // The workspace under test; without a manifest the registry has no OCR slot. A persistent
    // one keeps its library and stored images in the test's private folders.
    app::Workspace& workspace(const std::optional<Tarnwick::RegistryManifest>& manifest = std::nullopt,
                              bool persistent = false)
    {
        m_registry = quillon::testmodels::manifestRegistry(m_files.filePath(QStringLiteral("models.json")), manifest);
        std::optional<QString> script;
        if (m_modelRuntime) script = m_files.filePath(QStringLiteral("runtime/ocr_worker.py"));
        m_workspace.reset();
        m_workspace = std::make_unique<app::Workspace>(
            persistent, std::make_unique<engine::OCREngine>(*m_registry, [script] { return script; }));
        return *m_workspace;
    }

    // Makes this a computer where models can be started: a worker script and a `uv` on the PATH
    // (neither is run by window tests; their presence is what the engine looks for). Call before
    // workspace().
    void provideModelRuntime()
    {
        const QString folder = m_files.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const QString& name : {QStringLiteral("uv"), QStringLiteral("ocr_worker.py")}) {
            QFile file(folder + QLatin1Char('/') + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\nexit 1\n");
            file.close();
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        }
        if (m_savedPath.isNull()) m_savedPath = qgetenv("PATH");
        qputenv("PATH", folder.toUtf8() + ':' + m_savedPath);
        m_modelRuntime = true;
    }
    // Takes the worker script away again (the next workspace() finds none).
    void withoutWorkerScript() { m_modelRuntime = false; }

    // A capture of a freshly drawn image, with an optional stored document result.
    app::Capture capture(const QString& title, const QString& detail, const QString& markdown = {})
    {
        const QString path = m_files.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png"));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(QColor(0x30, 0x60, 0x90));
        EXPECT_TRUE(image.save(path));
        app::Capture c = app::makeCapture(title, detail, path);
        if (!markdown.isEmpty()) c.results[QStringLiteral("ocr")] = markdown;
        return c;
    }

    QString filePath(const QString& name) const { return m_files.filePath(name); }

    QTemporaryDir m_files;
    std::unique_ptr<Tarnwick::ModelRegistry> m_registry;
    std::unique_ptr<app::Workspace> m_workspace;

private:
    QByteArray m_savedHubCache;
    QByteArray m_savedPath;
    bool m_modelRuntime = false;
};

} // namespace quillon::ui::testsupport
