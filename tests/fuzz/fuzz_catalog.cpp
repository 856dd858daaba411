// A compiled file as the document opens it: the catalog, its default layer stack and the
// conversion of its layers.

#include "fuzzsupport.h"

#include "document/documentimport.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = fuzzing::writeInput(data, size, QStringLiteral("input.kct"));
    kolvane::importCompiled(kolvane::Url(path));
    fuzzing::finishInput(path, "catalog");
    return 0;
}
