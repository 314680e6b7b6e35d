// Draws the application icon (seven sizes, 32-bit) and writes it as an .ico file; with a state,
// the tray's variant of it (16, 20, 24 and 32 px) with a dot in the lower right in that state's
// colour, for a light taskbar or (with "dark") a dark one. Run on the build machine while the
// client's resources are made.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Rgba {
    double r, g, b, a;
};

// Coverage of a rounded square of the whole canvas (0..1 coordinates).
double roundedSquare(double x, double y, double radius) {
    const double cx = std::clamp(x, radius, 1 - radius), cy = std::clamp(y, radius, 1 - radius);
    return std::hypot(x - cx, y - cy) <= radius ? 1.0 : 0.0;
}

double segmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double vx = bx - ax, vy = by - ay;
    const double t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return std::hypot(px - (ax + t * vx), py - (ay + t * vy));
}

// The state dot of a tray variant: none for the application icon.
struct Dot {
    bool shown = false;
    Rgba colour{0, 0, 0, 1};
    Rgba ring{1, 1, 1, 1};  // the taskbar's own colour, so the ring reads as a gap in the mark
};
Dot gDot;

// The dot sits in the lower right over a ring that keeps it apart from the mark.
constexpr double kDotX = 0.74, kDotY = 0.74, kDotRadius = 0.25, kRingRadius = 0.33;

// The mesh mark: four nodes joined by links, white on the violet gradient.
Rgba sample(double x, double y) {
    if (gDot.shown) {
        const double d = std::hypot(x - kDotX, y - kDotY);
        if (d < kDotRadius) return gDot.colour;
        if (d < kRingRadius) return gDot.ring;
    }
    if (roundedSquare(x, y, 0.22) == 0) return {0, 0, 0, 0};
    // #4F46E5 -> #8B5CF6 along the diagonal.
    const double t = std::clamp((x + y) / 2, 0.0, 1.0);
    Rgba c{(0x4F + t * (0x8B - 0x4F)) / 255, (0x46 + t * (0x5C - 0x46)) / 255, (0xE5 + t * (0xF6 - 0xE5)) / 255, 1};
    const double nodes[4][2] = {{0.30, 0.34}, {0.70, 0.30}, {0.64, 0.72}, {0.28, 0.68}};
    const int links[6][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}};
    bool white = false;
    for (const auto& l : links) {
        if (segmentDistance(x, y, nodes[l[0]][0], nodes[l[0]][1], nodes[l[1]][0], nodes[l[1]][1]) < 0.035) white = true;
    }
    for (const auto& n : nodes) {
        if (std::hypot(x - n[0], y - n[1]) < 0.095) white = true;
    }
    if (white) c = {1, 1, 1, 1};
    return c;
}

std::vector<uint8_t> render(int size) {
    const int ss = 4;  // supersampling per axis
    std::vector<uint8_t> bgra(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < ss; ++sy) {
                for (int sx = 0; sx < ss; ++sx) {
                    const Rgba s = sample((x + (sx + 0.5) / ss) / size, (y + (sy + 0.5) / ss) / size);
                    r += s.r * s.a, g += s.g * s.a, b += s.b * s.a, a += s.a;
                }
            }
            const double n = ss * ss;
            const double alpha = a / n;
            uint8_t* p = &bgra[(static_cast<size_t>(size - 1 - y) * size + x) * 4];  // bottom-up rows
            p[0] = static_cast<uint8_t>(std::lround(a > 0 ? b / a * 255 : 0));
            p[1] = static_cast<uint8_t>(std::lround(a > 0 ? g / a * 255 : 0));
            p[2] = static_cast<uint8_t>(std::lround(a > 0 ? r / a * 255 : 0));
            p[3] = static_cast<uint8_t>(std::lround(alpha * 255));
        }
    }
    return bgra;
}

void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

}  // namespace

// The hero's colours of the window's state dot; grey for disconnected, which on a taskbar must
// not look like a state of its own.
bool pickDot(const char* state) {
    const struct {
        const char* name;
        uint32_t rgb;
    } dots[] = {{"connected", 0x34D399}, {"connecting", 0xFBBF24}, {"error", 0xFF6B6B}, {"disconnected", 0x9CA3AF}};
    for (const auto& d : dots) {
        if (std::strcmp(state, d.name) == 0) {
            gDot = {true, {((d.rgb >> 16) & 0xFF) / 255.0, ((d.rgb >> 8) & 0xFF) / 255.0, (d.rgb & 0xFF) / 255.0, 1}};
            return true;
        }
    }
    return false;
}

// A dark taskbar's variant: the ring in the dark taskbar's grey (#202020) instead of a white halo.
bool pickTaskbar(const char* taskbar) {
    if (std::strcmp(taskbar, "dark") != 0) return false;
    gDot.ring = {0x20 / 255.0, 0x20 / 255.0, 0x20 / 255.0, 1};
    return true;
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4 || (argc >= 3 && !pickDot(argv[2])) || (argc == 4 && !pickTaskbar(argv[3]))) {
        std::fprintf(stderr, "usage: icongen OUT.ico [connected|connecting|error|disconnected [dark]]\n");
        return 2;
    }
    const std::vector<int> appSizes = {16, 24, 32, 48, 64, 128, 256};
    const std::vector<int> traySizes = {16, 20, 24, 32};
    const std::vector<int>& sizes = gDot.shown ? traySizes : appSizes;
    std::vector<std::vector<uint8_t>> images;
    for (int s : sizes) {
        std::vector<uint8_t> img;
        put32(img, 40);  // BITMAPINFOHEADER
        put32(img, static_cast<uint32_t>(s));
        put32(img, static_cast<uint32_t>(s * 2));  // colour and mask rows
        put16(img, 1);
        put16(img, 32);
        put32(img, 0);
        const uint32_t maskStride = ((s + 31) / 32) * 4;
        put32(img, static_cast<uint32_t>(s * s * 4 + maskStride * s));
        put32(img, 0), put32(img, 0), put32(img, 0), put32(img, 0);
        const auto px = render(s);
        img.insert(img.end(), px.begin(), px.end());
        img.insert(img.end(), maskStride * s, 0);  // alpha decides; the mask is all "opaque"
        images.push_back(std::move(img));
    }
    std::vector<uint8_t> out;
    put16(out, 0);
    put16(out, 1);  // icon
    put16(out, static_cast<uint32_t>(images.size()));
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const int s = sizes[i];
        out.push_back(s >= 256 ? 0 : static_cast<uint8_t>(s));
        out.push_back(s >= 256 ? 0 : static_cast<uint8_t>(s));
        out.push_back(0), out.push_back(0);
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<uint32_t>(images[i].size()));
        put32(out, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const auto& img : images) out.insert(out.end(), img.begin(), img.end());
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    std::fwrite(out.data(), 1, out.size(), f);
    return std::fclose(f) == 0 ? 0 : 1;
}
