/*
 * Strips a process environment of the variables named in one shared list, working on a by-value
 * copy so the caller's own environment keeps them.
 */
#include "platform/core/SecretEnvironment.h"

namespace qor {

const QStringList& secretEnvironmentVariables() {
  static const QStringList names{QStringLiteral("QOR_OWNER_PASSWORD"), QStringLiteral("QOR_DATABASE"),
                                 QStringLiteral("PGPASSWORD")};
  return names;
}

QProcessEnvironment withoutSecrets(QProcessEnvironment environment) {
  for (const QString& name : secretEnvironmentVariables()) environment.remove(name);
  return environment;
}

}  // namespace qor
