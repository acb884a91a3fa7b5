#pragma once
// Keys the user entered, kept in the desktop's secret store (the Secret Service through
// QtKeychain), never in a file of ours.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace quillon::platform {

// A secret read from the store: its text, or why there is none.
struct SecretReading {
    std::optional<QString> secret;
    QString error;
};

// Entries are kept under the service "Quillon" and the given name.
QCoro::Task<SecretReading> readSecret(QString name);
// Nothing on success, else the store's reason.
QCoro::Task<std::optional<QString>> writeSecret(QString name, QString secret);

} // namespace quillon::platform
