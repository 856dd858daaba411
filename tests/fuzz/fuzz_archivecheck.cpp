// The archive check that comes before anything reads a package's entries.

#include "fuzzsupport.h"

#include "plovet/plovet.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = fuzzing::writeInput(data, size, QStringLiteral("input.zip"));
    QString problem;
    plovet::checkArchive(path, {}, &problem);
    fuzzing::finishInput(path, "archivecheck");
    return 0;
}
