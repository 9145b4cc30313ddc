// The services the program stands on, gathered in one object that start-up builds and every
// command receives: the console (screen, keyboard, clock, speaker, settings, failure dispatch)
// and, for the commands, the files, the memory variables and the record store.
#pragma once

#include "console/console.h"
#include "disk/files.h"
#include "vars/memvars.h"
#include "records/record_store.h"

namespace tallimar {

class Platform : public Console {
 public:
  Platform(KeySource& keys, Clock& clock, ToneSink& tone)
      : Console(keys, clock, tone), vars_(failures()), store_(files_, failures()) {}

  FileSystem& files() { return files_; }
  Memvars& vars() { return vars_; }
  RecordStore& store() { return store_; }

 private:
  FileSystem files_;
  Memvars vars_;
  RecordStore store_;  // its tables close before the console's services go
};

}  // namespace tallimar
