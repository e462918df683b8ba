#pragma once
// What every command works on: the folder of the data files, the database,
// the list as the window shows it, and the command object.
#include "core/app_paths.h"
#include "storage/recipient_db.h"

namespace qunfa {

struct Workspace {
    AppPaths paths;
    Connection &connection;
    ListQuery &list;
    Command &command;
};

} // namespace qunfa
