// The disk engine's start-up: makes TABSDiskDatabaseData the database data
// of every disk file the bridge opens.
#pragma once

namespace roz {

// Registers the disk database factory unless one is registered already, so
// that a stand-in registered before start-up (tests) keeps its place.
void RegisterDiskEngine();

}  // namespace roz
