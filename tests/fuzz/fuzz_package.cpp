// The whole open path of a package: the archive check, the reading of the descriptions and
// images, and the conversion into the document's layer stack.

#include "fuzzsupport.h"

#include "document/documentimport.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = fuzzing::writeInput(data, size, QStringLiteral("input.kst"));
    kolvane::importPackage(kolvane::Url(path), QStringLiteral("input.kst"),
                           foundation::FileType::fromExtension(QStringLiteral("kst")));
    fuzzing::finishInput(path, "package");
    return 0;
}
