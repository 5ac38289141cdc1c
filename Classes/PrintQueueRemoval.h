#pragma once

#include <QString>
#include <QStringList>

#include "platform/foundation/ProgramRunner.h"

// Removal of the print service's queues that were set up for an MV26 by its
// USB serial number: once the printer reports its serial number differently,
// those queues no longer reach it.
namespace PrintQueueRemoval {

// The queue names in "lpstat -v" output: of each line that contains
// "QP-MV26?" (the model followed by a URI query), the third word without its
// trailing colon.
QStringList queuesToRemove(const QString& lpstatOutput);

// Runs "lpstat -v" and then "lpadmin -x NAME" for each queue found, each as a
// program with its own arguments, so a queue name is never read by a shell.
// A missing lpstat is logged and nothing else happens.
void removeQueues(const platform::ProgramRunner& run);

}  // namespace PrintQueueRemoval
