#pragma once

#include <QProcessEnvironment>
#include <QStringList>

namespace qor {

// The environment variables through which this program may be given a
// secret: the owner password of BAZA01, the connection URI of a server
// database (which may hold a password) and the password variable that the
// server's client library reads beside it. Whatever this program starts
// (the roll-printing program) gets none of them.
const QStringList& secretEnvironmentVariables();

// `environment` without the secret variables; everything else stays.
QProcessEnvironment withoutSecrets(QProcessEnvironment environment);

}  // namespace qor
