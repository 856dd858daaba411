// The peak memory of opening a package as the application does (the read into a layer
// stack), for a package given on the command line; make a large one with
// large-layers-package.py beside this file:
//   bench_open_memory /tmp/seven.kst
// Prints the layer count and the process's peak resident size.

#include "document/documentimport.h"

#include <QGuiApplication>

#include <cstdio>
#include <sys/resource.h>

using namespace kolvane;

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: bench_open_memory package.kst\n", stderr);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const auto outcome = importPackage(Url(path), QStringLiteral("package.kst"),
                                       contentType(LayeredFileFormat::kst));
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("layers: %zu, peak resident: %.2f GB\n",
                outcome.stack ? outcome.stack->layers.size() : std::size_t(0),
                double(usage.ru_maxrss) / (1024.0 * 1024.0));
    return outcome.stack ? 0 : 1;
}
