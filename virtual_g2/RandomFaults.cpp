/*
 * Counts transfers down to a random gap, then arms one of eight faults.
 */
#include "RandomFaults.h"

#include "G2DeviceModel.h"

void TRandomFaults::BeforeTransfer(TG2Faults& faults) {
  // UntilNext starts at 1, so the very first call arms a fault.
  if (--UntilNext > 0) return;
  UntilNext = std::uniform_int_distribution<int>(1, 12)(Random);
  // This is a size, not a count of 1 like the others, so each new arming ends an earlier split.
  faults.SplitExtendedBytes = 0;
  switch (std::uniform_int_distribution<int>(0, 7)(Random)) {
    case 0:
      faults.WriteTimeouts = 1;
      break;
    case 1:
      faults.ShortWrites = 1;
      break;
    case 2:
      faults.MissingReplies = 1;
      break;
    case 3:
      faults.SplitExtendedBytes = std::uniform_int_distribution<int>(1, 64)(Random);
      break;
    case 4:
      faults.IncompleteExtended = 1;
      break;
    case 5:
      faults.BadCrcReplies = 1;
      break;
    case 6:
      faults.NeitherKindPackets = 1;
      break;
    default:
      faults.WrongAcks = 1;
      break;
  }
}
