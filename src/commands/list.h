// The List command: the destination dialog, then the browse or the paged listing.
#pragma once

#include "listing/paged_listing.h"
#include "records/record_store.h"
#include "screen/session.h"
#include "store/transfer.h"

namespace tallimar {

// The transfer table in key order, as the paged listing walks it (the screen's List and the
// command line's list). The fields are cut from the current record's image at places looked up
// once, not found by name at every transfer.
class TransferTable : public TransferCursor {
 public:
  explicit TransferTable(RecordStore& store);
  bool Eof() const override;
  Transfer Current() const override;
  void Skip() override;

 private:
  RecordStore& store_;
  const TransferLayout layout_;
};

void PRTLST(Session& s);

}  // namespace tallimar
