#pragma once

#include <string>

namespace Quillmoran {

// How a 7z extraction ended: a code and its text. Code 0 ("Everything is Ok")
// means every entry was extracted.
struct ExtractionStatus {
  int code = 0;
  std::string text;
};

enum ExtractionCode : int {
  kExtractionOk = 0,
  kExtractionUnsupported = 1,        // method, filter or feature the decoder lacks
  kExtractionOutOfMemory = 2,
  kExtractionCrcError = 3,
  kExtractionDataError = 4,          // damaged, truncated or malformed archive
  kExtractionFailedWithoutReason = 5,
  kExtractionOtherError = 6,         // "ERROR #n" with the decoder's result
  kExtractionCannotOpenInput = 15,
  kExtractionCannotOpenOutput = 16,
  kExtractionCannotWriteOutput = 17,
  kExtractionCannotCloseOutput = 18,
  kExtractionUnsafeEntry = 19,       // absolute name, ".." element, link or device
};

// Writes every file entry of the 7z archive below `outputFolder`, streaming
// each entry to disk as it is decoded. Folder entries are not created by
// themselves; a file's parent folders are. Prints "File : NAME" for each file
// entry and a line end for every entry on standard output. Stops at the first
// failing entry; the entries written before it stay, the failing entry's file
// does not. Never creates anything outside `outputFolder`. Names are written
// as the archive stores them, without Unicode normalisation. An archive that
// declares more than the bounds of SevenZipCatalogue.h (entries, catalogue
// size, BCJ2 side streams) is refused with kExtractionOutOfMemory before
// anything is decoded; a FIFO or device in the archive's place with
// kExtractionCannotOpenInput. Several extractions may run at once on
// different threads.
ExtractionStatus extractSevenZip(const std::string& archivePath, const std::string& outputFolder);

// The status of a decoder failure: libarchive's result code, the errno value
// it recorded and its message (null when it gave none).
ExtractionStatus decoderFailureStatus(int result, int errorNumber, const char* message);

}  // namespace Quillmoran
