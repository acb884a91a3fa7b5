/*
 * Drives one RecognitionActivity through scripted steps on two run keys of the same capture. After
 * each step it checks the count of each change signal and the running, errors and timings
 * properties, and it checks that the per-key accessors agree with those properties. All steps
 * share the one object, so each expected state depends on every step before it.
 */
#include "app/Capture.h"
#include "app/RecognitionActivity.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace quillon;
using namespace quillon::app;

// Views refresh on every change signal, so each one must come exactly when its part of the
// bookkeeping changed; the properties must carry the same bookkeeping in Qt's types.
TEST(RecognitionActivityTest, EachStepSignalsOnlyWhatItChangedAndThePropertiesFollow)
{
    RecognitionActivity activity;
    const QUuid id = QUuid::createUuid();
    // A key is the capture id's text plus the task's name after a slash, so two tasks of one
    // capture get two keys.
    const QString key = RecognitionActivity::runKey(id, OCRTask::table);
    const QString other = RecognitionActivity::runKey(id, OCRTask::formula);
    EXPECT_EQ(key, idText(id) + QStringLiteral("/table"));

    struct Step {
        const char* what;
        std::function<void()> act;
        int runningSignals, errorSignals, timingSignals;
        QStringList running;
        QVariantMap errors;
        QVariantMap timings;
        bool readByPlatform;
    };
    const QVariantMap none;
    // Repeating start, finish or clearError when it has nothing to change emits nothing. setTiming
    // emits only timingsChanged and stores the recognizer flag along with the time. A later timing
    // replaces both.
    const Step steps[] = {
        {"a run refused before it starts keeps its message", [&] { activity.fail(key, QStringLiteral("gone")); },
         0, 1, 0, {}, {{key, QStringLiteral("gone")}}, none, false},
        {"starting forgets it", [&] { activity.start(key); }, 1, 1, 0, {key}, none, none, false},
        {"starting a running key again changes nothing", [&] { activity.start(key); }, 0, 0, 0, {key}, none, none,
         false},
        {"a success read by the platform recognizer", [&] { activity.setTiming(key, 12.5, true); }, 0, 0, 1, {key},
         none, {{key, 12.5}}, true},
        {"the run ends", [&] { activity.finish(key); }, 1, 0, 0, {}, none, {{key, 12.5}}, true},
        {"ending an idle key changes nothing", [&] { activity.finish(key); }, 0, 0, 0, {}, none, {{key, 12.5}}, true},
        {"forgetting no failure changes nothing", [&] { activity.clearError(key); }, 0, 0, 0, {}, none,
         {{key, 12.5}}, true},
        {"another task of the capture runs beside it", [&] { activity.start(other); }, 1, 0, 0, {other}, none,
         {{key, 12.5}}, true},
        {"a failed run ends with its message and keeps the earlier timing",
         [&] {
             // Start then fail in one step: running changes twice, errors once, and the earlier
             // timing stays.
             activity.start(key);
             activity.fail(key, QStringLiteral("model"));
         },
         2, 1, 0, {other}, {{key, QStringLiteral("model")}}, {{key, 12.5}}, true},
        {"a later success read by a model replaces the timing", [&] { activity.setTiming(key, 40.0, false); }, 0, 0,
         1, {other}, {{key, QStringLiteral("model")}}, {{key, 40.0}}, false},
        {"a retry forgets the failure", [&] { activity.clearError(key); }, 0, 1, 0, {other}, none, {{key, 40.0}},
         false},
    };

    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Spies are made anew for each step, so their counts cover only that step's action.
        QSignalSpy running(&activity, &RecognitionActivity::runningChanged);
        QSignalSpy errors(&activity, &RecognitionActivity::errorsChanged);
        QSignalSpy timings(&activity, &RecognitionActivity::timingsChanged);
        step.act();
        EXPECT_EQ(running.count(), step.runningSignals);
        EXPECT_EQ(errors.count(), step.errorSignals);
        EXPECT_EQ(timings.count(), step.timingSignals);
        // Properties are read through Qt's meta-object system, which yields QStringList and
        // QVariantMap values.
        EXPECT_EQ(activity.property("running").toStringList(), step.running);
        EXPECT_EQ(activity.property("errors").toMap(), step.errors);
        EXPECT_EQ(activity.property("timings").toMap(), step.timings);
        EXPECT_EQ(activity.isRunning(key), step.running.contains(key));
        EXPECT_EQ(activity.error(key).has_value(), step.errors.contains(key));
        EXPECT_EQ(activity.readByPlatform(key), step.readByPlatform);
    }
}
