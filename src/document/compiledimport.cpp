// Reading compiled files. The compiled-format reader is not built yet: every kct file
// fails to open, with the corrupt-file error, and the document shows importFile.

#include "document/documentimport.h"

namespace kolvane {

ImportOutcome importCompiled(const Url& copy) {
    return {std::nullopt, foundation::FileError::make(foundation::FileError::Code::readCorruptFile,
                                                      copy.lastPathComponent())};
}

} // namespace kolvane
