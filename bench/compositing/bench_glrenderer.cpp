// One frame of a framework-shaped tree drawn by the OpenGL renderer: five 1920 x 1080
// image planes tilted in perspective inside a masked transform chain (filters on the
// container, one plane multiplied), a specular plane in front of them and two shadow
// planes, into a 960 x 540 and a 1920 x 1080 target. Baseline in the same run and context:
// five plain textured quads of the same size, drawn with the simplest shader. Prints the
// frame times and their ratios (goal <= 1.3 at 960 x 540, <= 0.9 at 1920 x 1080), the same
// with the renderer's shortcuts turned off, the ratios of processor time (all threads, which
// a shared machine disturbs less than wall time) and the full tree's time at 1920 x 1080
// (goal under 16 ms, even on a software renderer). Needs a display for its OpenGL context.

#include "compositing/glrenderer.h"
#include "compositing/layer.h"
#include "compositing/mediaclock.h"
#include "compositing/renderlist.h"
#include "compositing/transaction.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLVersionFunctionsFactory>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace compositing;
using foundation::DmImage;
using foundation::Rect;
using foundation::Transform3D;

namespace {

using Gl = QOpenGLFunctions_3_3_Core;

// Draws one layer tree and one set of plain quads, both made from the same five bitmaps, into the
// same two framebuffer objects through one shared OpenGL context. Bench owns it all: setUp makes
// the context current before anything that issues OpenGL calls, and tearDown releases those
// objects while it is current again. The registered benchmarks reach the Bench through a global
// pointer that main sets, while the closing summary comes from separate timing rounds in compare.
// Both kinds of draw end in glFinish, so a measured frame includes the rendering and not just the
// queuing of commands.
constexpr int kImages = 5;
constexpr int kImageWidth = 1920, kImageHeight = 1080;
// The tree is laid out in points at this size; targets draw it at scale 1 and 2.
constexpr double kPointsWide = 960, kPointsHigh = 540;

// The seed alone decides the picture, so runs are repeatable: seed 2 gives a background hue of
// 134.
DmImage picture(int w, int h, int seed) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromHsv((seed * 67) % 360, 160, 220));
    QPainter p(&image);
    // Twelve translucent blocks, each a sixth of the picture's width and height, break up the flat
    // fill. For a 1920 x 1080 picture with seed 2, block 1 is 320 x 180 at (219, 183); a block
    // that reaches past the edge is clipped by the painter.
    for (int i = 0; i < 12; ++i)
        p.fillRect((i * 157 + seed * 31) % w, (i * 89 + seed * 47) % h, w / 6, h / 6,
                   QColor::fromHsv((seed * 67 + i * 29) % 360, 200, 180, 200));
    p.end();
    return DmImage(image);
}

// The bitmaps are kept beside the tree so that the baseline can upload the very same pictures.
struct Scene {
    std::shared_ptr<Layer> root;
    std::vector<DmImage> images;
};

// The container layer's tree for a focused five-layer stack, tilted.
Scene buildScene() {
    Scene s;
    const Rect b{0, 0, kPointsWide, kPointsHigh};
    for (int i = 0; i < kImages; ++i)
        s.images.push_back(picture(kImageWidth, kImageHeight, i));
    const DmImage shadow = picture(160, 160, 9), specular = picture(512, 512, 7);
    Transaction::begin();
    Transaction::setDisableActions(true);
    auto make = [](const Rect& frame, bool transform = false) {
        std::shared_ptr<Layer> l =
            transform ? std::shared_ptr<Layer>(TransformLayer::create()) : Layer::create();
        l->setFrame(frame);
        return l;
    };
    s.root = make(b);
    int z = -52;
    for (float opacity : {0.2f, 0.5f}) {
        auto sh = make({-60, -40, kPointsWide + 120, kPointsHigh + 100});
        sh->setZPosition(z++);
        sh->setContents(shadow);
        sh->setContentsCenter({0.5, 0.5, 0, 0});
        sh->setContentsScale(2);
        sh->setOpacity(opacity);
        s.root->addSublayer(sh);
    }
    auto container = make(b);
    container->setFilters(
        {Filter::brightness("brightness", 0.04), Filter::hueRotation("hue", 0.1)});
    s.root->addSublayer(container);
    auto perspective = make(b, true), rotation = make(b, true);
    auto maskPerspective = make(b, true), maskRotation = make(b, true);
    const Transform3D tilt =
        Transform3D::rotation(-0.1, 0, 1, 0).concat(Transform3D::rotation(0.06, 1, 0, 0));
    for (auto& l : {perspective, maskPerspective})
        l->setTransform(Transform3D::perspective(1200));
    for (auto& l : {rotation, maskRotation})
        l->setTransform(tilt);
    container->addSublayer(perspective);
    perspective->addSublayer(rotation);
    for (int i = 0; i < kImages; ++i) {
        auto image = make(b);
        image->setContents(s.images[std::size_t(i)]);
        image->setContentsScale(2);
        image->setContentsGravity(ContentsGravity::resizeAspectFill);
        image->setZPosition(0.001 * i);
        image->setAllowsEdgeAntialiasing(true);
        image->setTransform(
            Transform3D::translation(0, 0, 15.0 * i).concat(Transform3D::scale(1.05, 1.05, 1)));
        if (i == 2)
            image->setCompositingFilter(CompositingFilter::multiply);
        rotation->addSublayer(image);
    }
    // In front of the deepest image, as the framework lifts it (1.3 times the deepest).
    auto highlight = make(b);
    highlight->setContents(specular);
    highlight->setOpacity(0.25f);
    highlight->setContentsRect({0.25, 0.35, 0.33, 0.2});
    highlight->setTransform(Transform3D::translation(0, 0, 15.0 * (kImages - 1) * 1.3)
                                .concat(Transform3D::scale(1.05, 1.05, 1)));
    rotation->addSublayer(highlight);
    auto mask = make(b);
    mask->setBackgroundColor(Color::rgba(0, 0, 0, 1));
    mask->setCornerRadius(40);
    mask->setCornerCurve(CornerCurve::continuous);
    mask->setAllowsEdgeAntialiasing(true);
    mask->setTransform(Transform3D::scale(1.05, 1.05, 1));
    maskPerspective->addSublayer(maskRotation);
    maskRotation->addSublayer(mask);
    container->setMask(maskPerspective);
    Transaction::commit();
    return s;
}

// Five full-target quads with a plain texture shader: the cost of filling the target five
// times from mipmapped 1920 x 1080 textures, blended.
class Baseline {
public:
    // Needs a current context, both for the lookup of the function table and for the uploads. The
    // table belongs to that context, so this object must not outlive it.
    explicit Baseline(const std::vector<DmImage>& images) {
        gl_ = QOpenGLVersionFunctionsFactory::get<Gl>(QOpenGLContext::currentContext());
        gl_->initializeOpenGLFunctions();
        // No vertex buffer is needed: vertex ids 0 to 3 give the corners (0,0), (1,0), (0,1) and
        // (1,1), which are stretched to the -1 to 1 range and so cover the whole target as a
        // triangle strip.
        program_.addShaderFromSourceCode(QOpenGLShader::Vertex, R"(#version 330 core
            out vec2 uv;
            void main() {
                vec2 c = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
                uv = c;
                gl_Position = vec4(c * 2.0 - 1.0, 0.0, 1.0);
            })");
        // Multiplying the premultiplied colour and its alpha by 0.9 leaves each quad slightly
        // transparent, so the blending has a visible effect.
        program_.addShaderFromSourceCode(QOpenGLShader::Fragment, R"(#version 330 core
            in vec2 uv;
            uniform sampler2D image;
            out vec4 color;
            void main() { color = texture(image, uv) * 0.9; })");
        program_.link();
        // The core profile refuses to draw without a bound vertex array object, even though this
        // one holds no attributes.
        gl_->glGenVertexArrays(1, &vao_);
        for (const DmImage& image : images) {
            // This format has the byte order that GL_RGBA with GL_UNSIGNED_BYTE expects. At four
            // bytes per pixel the rows have no padding, so the default unpack settings fit.
            const QImage rgba =
                image.bitmap().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
            GLuint id = 0;
            gl_->glGenTextures(1, &id);
            gl_->glBindTexture(GL_TEXTURE_2D, id);
            gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba.width(), rgba.height(), 0, GL_RGBA,
                              GL_UNSIGNED_BYTE, rgba.constBits());
            gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            // The minification filter needs a complete mipmap chain, which can be generated only
            // after level 0 is uploaded. The 960 x 540 target halves the pictures and so samples
            // around level 1.
            gl_->glGenerateMipmap(GL_TEXTURE_2D);
            textures_.push_back(id);
        }
    }
    // Deleting the textures and the vertex array takes a current context, which tearDown provides.
    ~Baseline() {
        gl_->glDeleteTextures(GLsizei(textures_.size()), textures_.data());
        gl_->glDeleteVertexArrays(1, &vao_);
    }
    // Sets the framebuffer, viewport, clear colour and blending on each call, because the layer
    // renderer draws through the same context in between and may leave other state behind.
    void draw(const QOpenGLFramebufferObject& target) {
        gl_->glBindFramebuffer(GL_FRAMEBUFFER, target.handle());
        gl_->glViewport(0, 0, target.width(), target.height());
        gl_->glClearColor(0, 0, 0, 0);
        gl_->glClear(GL_COLOR_BUFFER_BIT);
        gl_->glEnable(GL_BLEND);
        // The source factor is one because the texture colours are already multiplied by their
        // alpha.
        gl_->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        program_.bind();
        gl_->glBindVertexArray(vao_);
        for (GLuint id : textures_) {
            gl_->glBindTexture(GL_TEXTURE_2D, id);
            gl_->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        gl_->glBindVertexArray(0);
        gl_->glFinish();
    }

private:
    Gl* gl_ = nullptr;
    QOpenGLShaderProgram program_;
    GLuint vao_ = 0;
    std::vector<GLuint> textures_;
};

struct Bench {
    QOffscreenSurface surface;
    QOpenGLContext context;
    // Nothing here advances this clock, so drawTree evaluates the tree at the same instant for
    // each frame.
    std::shared_ptr<FakeMediaClock> clock = std::make_shared<FakeMediaClock>();
    Scene scene;
    std::unique_ptr<GlRenderer> renderer;
    std::unique_ptr<Baseline> baseline;
    std::unique_ptr<QOpenGLFramebufferObject> targets[2];

    bool setUp() {
        setMediaClock(clock);
        context.setFormat(compositingSurfaceFormat());
        surface.setFormat(compositingSurfaceFormat());
        surface.create();
        if (!context.create() || !context.makeCurrent(&surface))
            return false;
        renderer = std::make_unique<GlRenderer>();
        if (!renderer->isValid())
            return false;
        scene = buildScene();
        baseline = std::make_unique<Baseline>(scene.images);
        for (int s = 0; s < 2; ++s)
            targets[s] = std::make_unique<QOpenGLFramebufferObject>(
                QSize(int(kPointsWide * (s + 1)), int(kPointsHigh * (s + 1))),
                QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D, GL_RGBA8);
        for (int s = 0; s < 2; ++s) // uploads and shaders before measuring
            drawTree(s);
        return true;
    }
    void tearDown() {
        context.makeCurrent(&surface);
        baseline.reset();
        renderer.reset();
        for (auto& t : targets)
            t.reset();
        scene = {};
        context.doneCurrent();
        setMediaClock(nullptr);
    }
    void drawTree(int size, bool shortcuts = true) {
        renderer->setShortcuts(shortcuts ? RendererShortcuts{}
                                         : RendererShortcuts{false, false, false, false, false});
        const QOpenGLFramebufferObject& t = *targets[size];
        renderer->render(buildRenderList(*scene.root, clock->now()),
                         RenderTarget{t.handle(), t.size(), double(size + 1), {}, true});
        context.functions()->glFinish();
    }
    void drawBaseline(int size) { baseline->draw(*targets[size]); }
};

// Registered benchmark functions receive just a State, so main passes the set-up Bench through
// this pointer. It must be set before the benchmarks run.
Bench* bench = nullptr;

void BM_Baseline(benchmark::State& state) {
    for (auto _ : state)
        bench->drawBaseline(int(state.range(0)));
}
void BM_FrameworkTree(benchmark::State& state) {
    for (auto _ : state)
        bench->drawTree(int(state.range(0)));
}
// The arguments are target indexes, not pixel sizes. Real time is reported because work done by
// the GPU or by a software renderer's threads would be missing from this thread's CPU time.
BENCHMARK(BM_Baseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameworkTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Milliseconds per frame of a few frames: wall time, and the processor time of every thread
// of the process (the renderer's threads included), which a busy machine changes less.
struct FrameTime {
    double wall = 0, cpu = 0;
};
double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
template <typename F> FrameTime timeFrames(F&& frame) {
    constexpr int kFrames = 5;
    QElapsedTimer timer;
    const double cpu = processCpuMs();
    timer.start();
    for (int i = 0; i < kFrames; ++i)
        frame();
    return {double(timer.nsecsElapsed()) / 1e6 / kFrames, (processCpuMs() - cpu) / kFrames};
}

// Takes a copy because it sorts. The list must not be empty; with an odd count, such as the nine
// rounds in compare, the result is the true middle value.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Baseline and tree measured in alternating rounds, so that a change in the machine's load
// during the run weighs on both alike: median times and the median of the rounds' ratios.
struct Comparison {
    double tree = 0, baseline = 0, ratio = 0;
    double plainTree = 0, plainRatio = 0; // without the renderer's shortcuts
    double cpuRatio = 0, plainCpuRatio = 0;
};
Comparison compare(Bench& b, int size) {
    std::vector<double> trees, baselines, ratios, plainTrees, plainRatios, cpu, plainCpu;
    for (int r = 0; r < 9; ++r) {
        const FrameTime base = timeFrames([&] { b.drawBaseline(size); });
        const FrameTime tree = timeFrames([&] { b.drawTree(size); });
        const FrameTime plain = timeFrames([&] { b.drawTree(size, false); });
        baselines.push_back(base.wall);
        trees.push_back(tree.wall);
        plainTrees.push_back(plain.wall);
        ratios.push_back(tree.wall / base.wall);
        plainRatios.push_back(plain.wall / base.wall);
        cpu.push_back(tree.cpu / base.cpu);
        plainCpu.push_back(plain.cpu / base.cpu);
    }
    return {median(trees),       median(baselines), median(ratios),  median(plainTrees),
            median(plainRatios), median(cpu),       median(plainCpu)};
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    Bench b;
    if (!b.setUp()) {
        std::fprintf(stderr, "bench_compositing_gl: no OpenGL 3.3 context (run it on a display, "
                             "for example under xvfb-run)\n");
        return 1;
    }
    bench = &b;
    std::printf("OpenGL: %s\n",
                reinterpret_cast<const char*>(b.context.functions()->glGetString(GL_RENDERER)));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n");
    double tree1080 = 0;
    for (int size = 0; size < 2; ++size) {
        const Comparison c = compare(b, size);
        const QSize px = b.targets[size]->size();
        std::printf("%dx%d: framework tree %.2f ms, baseline 5 textured quads %.2f ms, ratio "
                    "%.2f (goal <= %.1f); without shortcuts %.2f ms, ratio %.2f; processor "
                    "time ratio %.2f, without shortcuts %.2f\n",
                    px.width(), px.height(), c.tree, c.baseline, c.ratio, size == 0 ? 1.3 : 0.9,
                    c.plainTree, c.plainRatio, c.cpuRatio, c.plainCpuRatio);
        tree1080 = c.tree;
    }
    std::printf("framework tree at 1920x1080: %.2f ms per frame (goal < 16 ms)\n", tree1080);
    bench = nullptr;
    b.tearDown();
    benchmark::Shutdown();
    return 0;
}
