#include "context.h"

namespace keeper {

namespace {

KeeperContext g_context;

}  // namespace

KeeperContext& Keeper() { return g_context; }

}  // namespace keeper
