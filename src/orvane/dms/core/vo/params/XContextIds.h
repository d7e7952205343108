#pragma once

#include <QList>
#include <QString>

// Shared by the two parameter records: aliases joined with "," to the identifiers of the contexts
// the handshake announced, in the order given; an alias it did not announce is skipped.
namespace XContextIds {
QList<double> fromAliases(const QString &aliases);
}
