// The source files that tests name: a failure message tells the file and line of the failing
// call, and the tests check that they point where the call is. One place to change when a file
// moves.
#pragma once

namespace tallimar::testing {

inline constexpr const char* kStartupSource = "src/app/startup.cc";
inline constexpr const char* kCommandLoopSource = "src/app/command_loop.cc";
inline constexpr const char* kUpdateSource = "src/commands/update.cc";
inline constexpr const char* kListSource = "src/commands/list.cc";
inline constexpr const char* kBrowseSource = "src/listing/browse.cc";
inline constexpr const char* kPagedListingSource = "src/listing/paged_listing.cc";
inline constexpr const char* kTransferStoreSource = "src/store/transfer_store.cc";

}  // namespace tallimar::testing
