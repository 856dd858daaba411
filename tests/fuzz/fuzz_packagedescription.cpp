// One description file of a package (chosen at build time by FUZZ_DESCRIPTION_ENTRY),
// inside an otherwise valid package written by the package writer, through the whole open
// path: the fuzzer spends its time on the JSON, not on getting past the archive check.

#include "fuzzsupport.h"

#include "document/documentimport.h"

namespace {
QByteArray g_reference;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::initialize(argc, argv);
    g_reference = fuzzing::referencePackage();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray description(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = fuzzing::writeInput(
        fuzzing::replaceEntry(g_reference, QLatin1StringView(FUZZ_DESCRIPTION_ENTRY), description),
        QStringLiteral("input.kst"));
    kolvane::importPackage(kolvane::Url(path), QStringLiteral("input.kst"),
                           foundation::FileType::fromExtension(QStringLiteral("kst")));
    fuzzing::finishInput(path, FUZZ_TARGET_NAME);
    return 0;
}
