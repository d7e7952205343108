#pragma once
// The data folder holds one-time passwords in clear (the outbox), the database and the
// members' pictures: everything in it is the service's owner's alone.

#include <QString>

namespace service::datafolder {

// From now on every file and folder the process creates is owner-only, whatever the umask
// it was started with.
void restrictNewFiles();
// Creates the folder (and its parents) or, when it exists, takes away what group and others
// may do with it: 0700. False when it cannot be created or is not a folder.
bool makePrivateFolder(const QString &path);
// An existing file becomes 0600; a missing one is left missing.
void makePrivateFile(const QString &path);

} // namespace service::datafolder
