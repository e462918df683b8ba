#pragma once
// What every command works on: the folder of the data files and the main
// window's database components (ADOConnection1, ADOQuery1, ADOCommand1).
#include "core/app_paths.h"
#include "storage/recipient_db.h"

namespace qunfa {

struct Workspace {
    AppPaths paths;
    Connection &connection; // ADOConnection1
    ListQuery &list;        // ADOQuery1
    Command &command;       // ADOCommand1
};

} // namespace qunfa
