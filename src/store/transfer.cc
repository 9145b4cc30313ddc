/*
 * Moves transfers between the record store and plain structs. Single records go through the store
 * by field name, while a walk over many looks the field places up once and then cuts each record
 * image directly. The caller's source location is passed to every store call that takes a field
 * name.
 */
#include "store/transfer.h"

namespace tallimar {

Transfer ReadTransfer(const RecordStore& store, SourceLocation where) {
  return Transfer{store.FieldText(kBbsField, where), store.FieldText(kFleField, where),
                  store.FieldText(kUpdwnField, where), store.FieldDate(kDateField, where),
                  store.FieldText(kTimeField, where)};
}

void WriteTransfer(RecordStore& store, const Transfer& transfer, SourceLocation where) {
  store.Replace(kBbsField, transfer.BBS, where);
  store.Replace(kFleField, transfer.FLE, where);
  store.Replace(kUpdwnField, transfer.UPDWN, where);
  store.Replace(kDateField, transfer.DATE, where);
  store.Replace(kTimeField, transfer.TIME, where);
}

TransferLayout::TransferLayout(const RecordStore& store, SourceLocation where)
    : bbs_(store.FieldLayout(kBbsField, where)),
      fle_(store.FieldLayout(kFleField, where)),
      updwn_(store.FieldLayout(kUpdwnField, where)),
      date_(store.FieldLayout(kDateField, where)),
      time_(store.FieldLayout(kTimeField, where)) {}

// The image must come from the table the layout was built on, since the offsets are that table's.
// The texts are copied, so the result may outlive the image.
Transfer TransferLayout::Read(std::string_view image) const {
  auto field = [image](const DbfField& f) { return std::string(image.substr(f.offset, f.width)); };
  return Transfer{field(bbs_), field(fle_), field(updwn_),
                  Date::FromDtos(image.substr(date_.offset, date_.width)), field(time_)};
}

}  // namespace tallimar
