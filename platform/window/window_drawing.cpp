// The window's two ways of drawing: into its own surface, or through an SDL renderer.
#include "platform/window/window_drawing.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/window/window_picture.h"

namespace Platform {
namespace {

using WindowPicture::Rect;

SDL_Rect letterbox(int width, int height) {
    const Rect r = WindowPicture::letterbox(width, height);
    return {r.x, r.y, r.w, r.h};
}

// The picture scaled here, written into the window's surface where it changed, and those rectangles sent. No
// picture is kept: the scaler draws each dot row it samples from the screen.
class SurfaceDrawing final : public WindowDrawing {
public:
    SurfaceDrawing(SDL_Window* window, const TextPixels::CodePageFont& font, VisibleSize visible)
        : window_(window), font_(font), live_(font, false), visible_(std::move(visible)) {}
    ~SurfaceDrawing() override {
        if (canvas_) SDL_FreeSurface(canvas_);
    }

    void show(const Pc::ScreenSnapshot& screen) override {
        const std::vector<Rect>& changed = live_.update(screen);
        if (!changed.empty()) paint(&changed);
    }

    void redraw(bool resized) override {
        if (resized) stale_ = true;
        // The surface still holds the picture: only send it again, unless it is gone.
        if (stale_ || SDL_UpdateWindowSurface(window_) != 0) paint(nullptr);
    }

    // Shows the first picture (black); false when the window has no surface to draw in.
    bool begin() {
        paint(nullptr);
        return surface_ != nullptr;
    }

private:
    // Scales the changed rectangles of dots (all of them, bars included, for null) into the surface and sends
    // what was written.
    void paint(const std::vector<Rect>* changed) {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        const bool renewed = surface != surface_;  // SDL makes a new one when the window's size changes
        surface_ = surface;
        if (!surface) return;
        if (stale_ || renewed || surface->w != surfaceWidth_ || surface->h != surfaceHeight_) {
            if (!adopt(surface)) return;
            changed = nullptr;
        }
        SDL_Surface* target = canvas_ ? canvas_ : surface;
        if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
        auto* origin = static_cast<std::uint8_t*>(target->pixels) + std::size_t(area_.y) * std::size_t(target->pitch) +
                       std::size_t(area_.x) * 4;
        rects_.clear();
        if (!changed) {
            SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
            scaler_.draw(live_.screen(), font_, {0, 0, area_.w, area_.h}, origin, target->pitch, layout_,
                         live_.sameRows().data());
            rects_.push_back({0, 0, surface->w, surface->h});
        } else {
            scaler_.affected(*changed, pixels_);
            for (const Rect& pixels : pixels_) {
                scaler_.draw(live_.screen(), font_, pixels, origin, target->pitch, layout_, live_.sameRows().data());
                // One rectangle sent for each band of rows: each is a request to the window system, and the
                // pixels between the runs of a band are already there.
                SDL_Rect sent{area_.x + pixels.x, area_.y + pixels.y, pixels.w, pixels.h};
                if (!rects_.empty() && rects_.back().y == sent.y && rects_.back().h == sent.h &&
                    rects_.back().x <= sent.x)
                    rects_.back().w = std::max(rects_.back().w, sent.x + sent.w - rects_.back().x);
                else rects_.push_back(sent);
            }
        }
        if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
        if (rects_.empty()) return;
        if (canvas_)
            for (SDL_Rect& r : rects_) {
                SDL_Rect to = r;
                SDL_BlitSurface(canvas_, &r, surface, &to);
            }
        SDL_UpdateWindowSurfaceRects(window_, rects_.data(), int(rects_.size()));
    }

    // A new surface (the first, or after a resize): the area, the scale, and how pixels are laid out. A
    // surface whose pixels are not 32 bits with 8-bit channels gets a canvas that is, copied over by SDL.
    bool adopt(SDL_Surface* surface) {
        const SDL_PixelFormat* f = surface->format;
        const bool direct = f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0;
        if (canvas_ && (direct || canvas_->w != surface->w || canvas_->h != surface->h)) {
            SDL_FreeSurface(canvas_);
            canvas_ = nullptr;
        }
        if (!direct && !canvas_) {
            canvas_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
            if (!canvas_) return false;
        }
        const SDL_PixelFormat* target = canvas_ ? canvas_->format : f;
        layout_ = {target->Rshift, target->Gshift, target->Bshift, target->Amask};
        int width = surface->w, height = surface->h, visibleWidth = 0, visibleHeight = 0;
        if (visible_ && visible_(visibleWidth, visibleHeight)) {
            width = std::min(width, visibleWidth);
            height = std::min(height, visibleHeight);
        }
        area_ = letterbox(width, height);
        scaler_.setSize(area_.w, area_.h);
        surfaceWidth_ = surface->w;
        surfaceHeight_ = surface->h;
        stale_ = false;
        return true;
    }

    SDL_Window* window_;
    const TextPixels::CodePageFont& font_;
    WindowPicture::LivePicture live_;
    const VisibleSize visible_;
    WindowPicture::Scaler scaler_;
    WindowPicture::PixelLayout layout_;
    SDL_Surface* surface_ = nullptr;  // the window's, owned by SDL
    SDL_Surface* canvas_ = nullptr;   // ours, for a surface of another pixel format
    SDL_Rect area_{};
    int surfaceWidth_ = 0, surfaceHeight_ = 0;
    bool stale_ = true;
    std::vector<Rect> pixels_;
    std::vector<SDL_Rect> rects_;
};

// The picture scaled here into a canvas of the area's size, the rows of it that changed uploaded to a
// streaming texture, and the texture copied one to one into the area and presented whole.
class RendererDrawing final : public WindowDrawing {
public:
    RendererDrawing(SDL_Renderer* renderer, const TextPixels::CodePageFont& font) : renderer_(renderer), live_(font) {}
    ~RendererDrawing() override {
        if (texture_) SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
    }

    void show(const Pc::ScreenSnapshot& screen) override {
        const std::vector<Rect>& changed = live_.update(screen);
        if (changed.empty()) return;
        if (!texture_) return redraw(true);
        // One upload per row of cells: each is a call into the driver, and the canvas between the runs holds
        // what the texture has already.
        rows_.clear();
        scaler_.affected(changed, pixels_);
        for (const Rect& pixels : pixels_) {
            scaler_.draw(live_.picture(), pixels, canvasAt(0, 0), area_.w * 4, {}, live_.sameRows().data());
            if (!rows_.empty() && rows_.back().y == pixels.y && rows_.back().h == pixels.h)
                rows_.back().w = pixels.x + pixels.w - rows_.back().x;
            else rows_.push_back(pixels);
        }
        for (const Rect& r : rows_) {
            const SDL_Rect texels{r.x, r.y, r.w, r.h};
            SDL_UpdateTexture(texture_, &texels, canvasAt(r.x, r.y), area_.w * 4);
        }
        present();
    }

    void redraw(bool resized) override {
        int outW = 0, outH = 0;
        SDL_GetRendererOutputSize(renderer_, &outW, &outH);
        const SDL_Rect area = letterbox(outW, outH);
        if (resized || !texture_ || area.w != area_.w || area.h != area_.h) remake(area);
        present();
    }

private:
    // A texture of the area's size, made again each time (after a device reset the old one is gone), with the
    // whole picture in it.
    void remake(const SDL_Rect& area) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = nullptr;
        area_ = area;
        if (area.w <= 0 || area.h <= 0) return;
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, area.w, area.h);
        if (!texture_) return;
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);  // a copy, not a blend per pixel
        canvas_.resize(std::size_t(area.w) * std::size_t(area.h));
        scaler_.setSize(area.w, area.h);
        scaler_.draw(live_.picture(), {0, 0, area.w, area.h}, canvasAt(0, 0), area.w * 4, {}, live_.sameRows().data());
        SDL_UpdateTexture(texture_, nullptr, canvas_.data(), area.w * 4);
    }

    std::uint8_t* canvasAt(int x, int y) {
        return reinterpret_cast<std::uint8_t*>(canvas_.data() + std::size_t(y) * std::size_t(area_.w) + x);
    }

    void present() {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        if (texture_) SDL_RenderCopy(renderer_, texture_, nullptr, &area_);
        SDL_RenderPresent(renderer_);
    }

    SDL_Renderer* renderer_;
    WindowPicture::LivePicture live_;
    WindowPicture::Scaler scaler_;
    SDL_Texture* texture_ = nullptr;
    SDL_Rect area_{};
    std::vector<std::uint32_t> canvas_;  // the area's pixels as the texture has them
    std::vector<Rect> pixels_, rows_;
};

}  // namespace

std::unique_ptr<WindowDrawing> openWindowDrawing(SDL_Window* window, const TextPixels::CodePageFont& font,
                                                 std::string& whyNot, const VisibleSize& visible) {
    // On X11 the window's surface is a shared-memory image of its own: without this hint, SDL would back it
    // with a texture of an OpenGL renderer (a software one where there is no GPU) and upload all of it for
    // every change; its software renderer draws into that surface too. SDL_FRAMEBUFFER_ACCELERATION in the
    // environment still decides.
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const char* named = std::getenv("SDL_RENDER_DRIVER");
    if (!named || !*named) {
        auto surface = std::make_unique<SurfaceDrawing>(window, font, visible);
        if (surface->begin()) return surface;
    }
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        whyNot = std::string("cannot draw in the window: ") + SDL_GetError();
        return nullptr;
    }
    auto drawing = std::make_unique<RendererDrawing>(renderer, font);
    drawing->redraw(true);  // black until the program's first picture
    return drawing;
}

}  // namespace Platform
