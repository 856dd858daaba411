// The catalog's own PNG decoder (bands decoded side by side), and the platform reader it
// falls back to.

#include "fuzzsupport.h"

#include "glintra/catalogpng.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A deep copy: the decoder must not rely on the bytes outliving the call.
    glintra::decodeCatalogPng(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    fuzzing::finishInput(QString(), "catalogpng");
    return 0;
}
