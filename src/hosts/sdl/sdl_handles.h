// Owning handles for SDL's objects: each is destroyed by its library's own function exactly
// once, whatever path the code leaves by.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <memory>

namespace story {

template <auto Destroy>
struct SdlDeleter {
  template <typename T>
  void operator()(T* p) const {
    if (p) Destroy(p);
  }
};

using WindowPtr = std::unique_ptr<SDL_Window, SdlDeleter<SDL_DestroyWindow>>;
using RendererPtr = std::unique_ptr<SDL_Renderer, SdlDeleter<SDL_DestroyRenderer>>;
using TexturePtr = std::unique_ptr<SDL_Texture, SdlDeleter<SDL_DestroyTexture>>;
using SurfacePtr = std::unique_ptr<SDL_Surface, SdlDeleter<SDL_FreeSurface>>;
using FontPtr = std::unique_ptr<TTF_Font, SdlDeleter<TTF_CloseFont>>;

}  // namespace story
