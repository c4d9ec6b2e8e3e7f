// SDL opened on demand: the SDL calls of the audio device and the window, defined here, each going to SDL's
// own once it is first called. The program links this instead of SDL, so a show that opens neither a window
// nor a sound device (muted, in a terminal) never maps SDL and the fifty libraries it needs (the window
// systems, the sound servers and their codecs): it starts faster and keeps a smaller memory map.
//
// SDL is opened with dlopen by its soname, which has stayed the same for all of SDL 2; a machine without it
// gets failures from these calls (SDL_InitSubSystem fails, SDL_GetError says why) and the show goes on
// without sound or a window, as without a device or a display.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <string>

namespace {

constexpr const char* LibraryName = "libSDL2-2.0.so.0";

// The library, opened by the first call that needs it; one for the whole process, as SDL itself is.
void* library() {
    static void* const handle = dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// Why the library is not there, for SDL_GetError; fixed once the first opening has failed.
const char* whyNoLibrary() {
    static const std::string why = [] {
        const char* error = library() ? nullptr : dlerror();
        return std::string(LibraryName) + " could not be opened" + (error ? std::string(": ") + error : "");
    }();
    return why.c_str();
}

// SDL's own `name`, or nullptr without the library.
template <typename Function>
Function* sdlFunction(const char* name) {
    void* const handle = library();
    return handle ? reinterpret_cast<Function*>(dlsym(handle, name)) : nullptr;
}

}  // namespace

// Each call: SDL's function, looked up once, and what a failure gives when it cannot be.
#define KEBABIA_SDL_CALL(returns, name, parameters, arguments, failed)                        \
    extern "C" returns SDLCALL name parameters {                                             \
        static auto* const real = sdlFunction<returns SDLCALL parameters>(#name);            \
        if (!real) return failed;                                                             \
        return real arguments;                                                                \
    }
#define KEBABIA_SDL_VOID_CALL(name, parameters, arguments)                              \
    extern "C" void SDLCALL name parameters {                                          \
        static auto* const real = sdlFunction<void SDLCALL parameters>(#name);         \
        if (real) real arguments;                                                       \
    }

// Set-up, hints, log, errors, time, threads.
KEBABIA_SDL_CALL(int, SDL_InitSubSystem, (Uint32 flags), (flags), -1)
KEBABIA_SDL_VOID_CALL(SDL_QuitSubSystem, (Uint32 flags), (flags))
KEBABIA_SDL_CALL(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value), SDL_FALSE)
KEBABIA_SDL_CALL(SDL_bool, SDL_SetHintWithPriority, (const char* name, const char* value, SDL_HintPriority priority),
                 (name, value, priority), SDL_FALSE)
KEBABIA_SDL_VOID_CALL(SDL_LogSetOutputFunction, (SDL_LogOutputFunction callback, void* userdata),
                      (callback, userdata))
KEBABIA_SDL_CALL(const char*, SDL_GetError, (void), (), whyNoLibrary())
KEBABIA_SDL_CALL(Uint32, SDL_GetTicks, (void), (), 0)
KEBABIA_SDL_CALL(SDL_Thread*, SDL_CreateThread, (SDL_ThreadFunction fn, const char* name, void* data),
                 (fn, name, data), nullptr)
KEBABIA_SDL_VOID_CALL(SDL_WaitThread, (SDL_Thread * thread, int* status), (thread, status))
KEBABIA_SDL_VOID_CALL(SDL_DetachThread, (SDL_Thread * thread), (thread))

// The audio device.
KEBABIA_SDL_CALL(const char*, SDL_GetCurrentAudioDriver, (void), (), nullptr)
KEBABIA_SDL_CALL(SDL_AudioDeviceID, SDL_OpenAudioDevice,
                 (const char* device, int iscapture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                  int allowed_changes),
                 (device, iscapture, desired, obtained, allowed_changes), 0)
KEBABIA_SDL_VOID_CALL(SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on))
KEBABIA_SDL_VOID_CALL(SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev))

// Events.
KEBABIA_SDL_CALL(Uint32, SDL_RegisterEvents, (int numevents), (numevents), Uint32(-1))
KEBABIA_SDL_CALL(int, SDL_PushEvent, (SDL_Event * event), (event), -1)
KEBABIA_SDL_CALL(int, SDL_PollEvent, (SDL_Event * event), (event), 0)
KEBABIA_SDL_CALL(int, SDL_WaitEventTimeout, (SDL_Event * event, int timeout), (event, timeout), 0)
KEBABIA_SDL_CALL(int, SDL_PeepEvents,
                 (SDL_Event * events, int numevents, SDL_eventaction action, Uint32 minType, Uint32 maxType),
                 (events, numevents, action, minType, maxType), -1)
KEBABIA_SDL_VOID_CALL(SDL_StartTextInput, (void), ())
KEBABIA_SDL_CALL(int, SDL_ShowCursor, (int toggle), (toggle), -1)
KEBABIA_SDL_CALL(Uint8, SDL_EventState, (Uint32 type, int state), (type, state), 0)

// The window and its surface.
KEBABIA_SDL_CALL(const char*, SDL_GetCurrentVideoDriver, (void), (), nullptr)
KEBABIA_SDL_CALL(int, SDL_GetDisplayUsableBounds, (int displayIndex, SDL_Rect* rect), (displayIndex, rect), -1)
KEBABIA_SDL_CALL(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),
                 (title, x, y, w, h, flags), nullptr)
KEBABIA_SDL_CALL(SDL_Window*, SDL_CreateWindowFrom, (const void* data), (data), nullptr)
KEBABIA_SDL_VOID_CALL(SDL_DestroyWindow, (SDL_Window * window), (window))
KEBABIA_SDL_CALL(int, SDL_GetDisplayBounds, (int displayIndex, SDL_Rect* rect), (displayIndex, rect), -1)
KEBABIA_SDL_CALL(int, SDL_GetWindowDisplayIndex, (SDL_Window * window), (window), -1)
KEBABIA_SDL_CALL(SDL_bool, SDL_GetWindowWMInfo, (SDL_Window * window, SDL_SysWMinfo* info), (window, info), SDL_FALSE)
KEBABIA_SDL_VOID_CALL(SDL_SetWindowIcon, (SDL_Window * window, SDL_Surface* icon), (window, icon))
KEBABIA_SDL_VOID_CALL(SDL_HideWindow, (SDL_Window * window), (window))
KEBABIA_SDL_CALL(Uint32, SDL_GetWindowFlags, (SDL_Window * window), (window), 0)
KEBABIA_SDL_CALL(int, SDL_SetWindowFullscreen, (SDL_Window * window, Uint32 flags), (window, flags), -1)
KEBABIA_SDL_VOID_CALL(SDL_SetWindowMinimumSize, (SDL_Window * window, int min_w, int min_h), (window, min_w, min_h))
KEBABIA_SDL_CALL(SDL_Surface*, SDL_GetWindowSurface, (SDL_Window * window), (window), nullptr)
KEBABIA_SDL_CALL(int, SDL_UpdateWindowSurface, (SDL_Window * window), (window), -1)
KEBABIA_SDL_CALL(int, SDL_UpdateWindowSurfaceRects, (SDL_Window * window, const SDL_Rect* rects, int numrects),
                 (window, rects, numrects), -1)
KEBABIA_SDL_CALL(SDL_Surface*, SDL_CreateRGBSurfaceWithFormat,
                 (Uint32 flags, int width, int height, int depth, Uint32 format), (flags, width, height, depth, format),
                 nullptr)
KEBABIA_SDL_VOID_CALL(SDL_FreeSurface, (SDL_Surface * surface), (surface))
KEBABIA_SDL_CALL(int, SDL_LockSurface, (SDL_Surface * surface), (surface), -1)
KEBABIA_SDL_VOID_CALL(SDL_UnlockSurface, (SDL_Surface * surface), (surface))
KEBABIA_SDL_CALL(int, SDL_FillRect, (SDL_Surface * dst, const SDL_Rect* rect, Uint32 color), (dst, rect, color), -1)
KEBABIA_SDL_CALL(int, SDL_UpperBlit, (SDL_Surface * src, const SDL_Rect* srcrect, SDL_Surface* dst, SDL_Rect* dstrect),
                 (src, srcrect, dst, dstrect), -1)
KEBABIA_SDL_CALL(Uint32, SDL_MapRGB, (const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b), (format, r, g, b), 0)

// The renderer, when one is asked for.
KEBABIA_SDL_CALL(SDL_Renderer*, SDL_CreateRenderer, (SDL_Window * window, int index, Uint32 flags),
                 (window, index, flags), nullptr)
KEBABIA_SDL_VOID_CALL(SDL_DestroyRenderer, (SDL_Renderer * renderer), (renderer))
KEBABIA_SDL_CALL(int, SDL_GetRendererOutputSize, (SDL_Renderer * renderer, int* w, int* h), (renderer, w, h), -1)
KEBABIA_SDL_CALL(int, SDL_SetRenderDrawColor, (SDL_Renderer * renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a),
                 (renderer, r, g, b, a), -1)
KEBABIA_SDL_CALL(int, SDL_RenderClear, (SDL_Renderer * renderer), (renderer), -1)
KEBABIA_SDL_CALL(int, SDL_RenderCopy,
                 (SDL_Renderer * renderer, SDL_Texture* texture, const SDL_Rect* srcrect, const SDL_Rect* dstrect),
                 (renderer, texture, srcrect, dstrect), -1)
KEBABIA_SDL_VOID_CALL(SDL_RenderPresent, (SDL_Renderer * renderer), (renderer))
KEBABIA_SDL_CALL(SDL_Texture*, SDL_CreateTexture, (SDL_Renderer * renderer, Uint32 format, int access, int w, int h),
                 (renderer, format, access, w, h), nullptr)
KEBABIA_SDL_VOID_CALL(SDL_DestroyTexture, (SDL_Texture * texture), (texture))
KEBABIA_SDL_CALL(int, SDL_UpdateTexture, (SDL_Texture * texture, const SDL_Rect* rect, const void* pixels, int pitch),
                 (texture, rect, pixels, pitch), -1)
KEBABIA_SDL_CALL(int, SDL_SetTextureBlendMode, (SDL_Texture * texture, SDL_BlendMode blendMode), (texture, blendMode),
                 -1)
KEBABIA_SDL_CALL(int, SDL_SetTextureScaleMode, (SDL_Texture * texture, SDL_ScaleMode scaleMode), (texture, scaleMode),
                 -1)
