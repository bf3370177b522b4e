// The engine's UI back-ends, context and documents.
#pragma once

#include <memory>

#include "menu/menu.h"
#include "menu/sdl_backends.h"
#include "ui/rml.h"

class menu_listener : public Rml::EventListener {
public:
    void ProcessEvent(Rml::Event& event) override;
    game_menu* owner = nullptr;
};

struct menu_backend {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<SystemInterface_SDL> system_interface;
    std::unique_ptr<RenderInterface_SDL> render_interface;
    Rml::Context* context = nullptr;
    Rml::ElementDocument* menu_doc = nullptr;
    Rml::ElementDocument* overlay_doc = nullptr;
    bool mono_font = false;
    Rml::ElementDocument* screen_doc = nullptr;
    menu_listener listener;
};
