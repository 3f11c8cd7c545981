// The font's per-frame work on a row as wide as a 1920-pixel display:
// drawString (submission alone, and through to finished pixels) and the
// stringWidth measure, with the time per glyph and the GL draw calls a
// string costs. glDrawArrays is wrapped here, in the program, so the count
// is of the calls that really reach GL.
#include <GLES/gl.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ofAppRunner.h"
#include "ofFbo.h"
#include "ofGraphics.h"
#include "ofTrueTypeFont.h"

namespace {

long drawCalls = 0;

constexpr int kRowWidth = 1920;
const char* const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

ofTrueTypeFont* font = nullptr;
ofFbo* canvas = nullptr;
std::string row;
int glyphsInRow = 0;

// Code-like text that fills the row from x 0 to as near 1920 as it goes.
void makeRow() {
    const std::string source =
        ">>> for (int i = 0; i < rowCount; ++i) { lines[i] = \"caf\xC3\xA9\"; total += "
        "widths[i] * 2; }\t// r\xC3\xA9sum\xC3\xA9 ";
    std::vector<std::string> characters;  // UTF-8 sequences, one per character
    for (const char c : source) {
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) {
            characters.back() += c;
        } else {
            characters.emplace_back(1, c);
        }
    }
    row.clear();
    glyphsInRow = 0;
    for (std::size_t k = 0;; ++k) {
        const std::string& next = characters[k % characters.size()];
        if (font->stringWidth(row + next) > kRowWidth) break;
        row += next;
        if (next != " " && next != "\t") ++glyphsInRow;
    }
}

void reportPerGlyph(benchmark::State& state, long calls) {
    state.counters["glyphs"] = glyphsInRow;
    state.counters["width"] = font->stringWidth(row);
    state.counters["time/glyph"] = benchmark::Counter(
        static_cast<double>(glyphsInRow) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["drawCalls/string"] =
        static_cast<double>(calls) / static_cast<double>(state.iterations());
}

void BM_DrawStringRow(benchmark::State& state) {
    canvas->begin();
    ofBackground(0, 0, 0, 255);
    ofSetColor(220);
    const long before = drawCalls;
    for (auto _ : state) {
        font->drawString(row, 0, 66);
    }
    const long calls = drawCalls - before;
    canvas->end();
    glFinish();
    reportPerGlyph(state, calls);
    if (calls != static_cast<long>(state.iterations())) {
        state.SkipWithError("drawString made other than one draw call per string");
    }
}
BENCHMARK(BM_DrawStringRow);

// Through to finished pixels: the software rasteriser's share included.
void BM_DrawStringRowFinished(benchmark::State& state) {
    canvas->begin();
    ofBackground(0, 0, 0, 255);
    ofSetColor(220);
    const long before = drawCalls;
    for (auto _ : state) {
        font->drawString(row, 0, 66);
        glFinish();
    }
    const long calls = drawCalls - before;
    canvas->end();
    reportPerGlyph(state, calls);
}
BENCHMARK(BM_DrawStringRowFinished);

// The fixed cost of a string, for comparison: one glyph.
void BM_DrawStringOneGlyph(benchmark::State& state) {
    canvas->begin();
    ofBackground(0, 0, 0, 255);
    ofSetColor(220);
    const long before = drawCalls;
    for (auto _ : state) {
        font->drawString(">", 0, 66);
    }
    const long calls = drawCalls - before;
    canvas->end();
    glFinish();
    state.counters["drawCalls/string"] =
        static_cast<double>(calls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DrawStringOneGlyph);

void BM_StringWidthRow(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(font->stringWidth(row));
    }
    reportPerGlyph(state, 0);
}
BENCHMARK(BM_StringWidthRow);

}  // namespace

extern "C" void GL_APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    using DrawArrays = void(GL_APIENTRY*)(GLenum, GLint, GLsizei);
    static const auto real = reinterpret_cast<DrawArrays>(dlsym(RTLD_NEXT, "glDrawArrays"));
    ++drawCalls;
    real(mode, first, count);
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!kit::openWindow(kRowWidth, 1080, OF_FULLSCREEN)) {
        std::fprintf(stderr,
                     "no GL window: set SDL_VIDEODRIVER=offscreen to run without a screen\n");
        return 1;
    }
    int status = 0;
    {
        ofTrueTypeFont::setGlobalDpi(72);
        ofTrueTypeFont loaded;
        ofFbo target;
        if (!loaded.load(kFontFile, 30, true, true, false, 0.3f, 0)) {
            status = 1;
        } else {
            target.allocate(kRowWidth, 1080, GL_RGB, 0);
            font = &loaded;
            canvas = &target;
            makeRow();
            benchmark::RunSpecifiedBenchmarks();
        }
        font = nullptr;
        canvas = nullptr;
    }
    benchmark::Shutdown();
    kit::closeWindow();
    return status;
}
