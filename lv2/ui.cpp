// The panel UI: an X11 window showing the panel that the plug-in's own editor paints, sending
// press, drag and release on it back to the plug-in as messages on its control port. The editor
// runs inside the plug-in (its mouse input in the plug-in's worker); the UI only paints what the
// editor paints, through the plug-in's panel interface (instance-access and data-access), again
// whenever the plug-in says the panel changed and a few times a second besides, so that the
// playing step that a multi-slider marks follows the music.
#include "panel.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/data-access/data-access.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using wvlv2::panel::Interface;

// Idle calls between two paints when nothing is reported to have changed.
constexpr int REPAINT_EVERY = 6;

// State of one open panel window, made by Instantiate and freed by Cleanup. Idle drains the X
// events into Send and calls Paint, while PortEvent only sets `dirty`, so painting happens in Idle
// alone. The size is settled before the window, buffers and image are made, and they all rely on
// it staying fixed.
struct Ui {
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  XImage* image = nullptr;
  std::vector<std::uint32_t> panel;  // 0x00BBGGRR, as the editor paints
  // `image` points straight into this vector's storage, so it must not be resized or reassigned
  // while the image exists.
  std::vector<std::uint32_t> screen; // 0x00RRGGBB, as X shows it
  std::int32_t width = 160;
  std::int32_t height = 100;
  LV2UI_Write_Function write = nullptr;
  LV2UI_Controller controller = nullptr;
  LV2_URID_Map* map = nullptr;
  LV2_Atom_Forge forge{};
  LV2_URID event_transfer = 0, atom_object = 0, mouse = 0, action = 0, x = 0, y = 0;
  LV2_URID changed = 0, patch_set = 0;
  const Interface* interface = nullptr;
  LV2_Handle plugin = nullptr;
  // Starts true so that the first Idle call paints without waiting for an event or the repaint
  // count.
  bool dirty = true;
  int idles = 0;
  // True between a left press and its release; motion without it is hover and is not sent.
  bool pressed = false;
};

// Builds an atom object with the action and the position in window pixels, then hands it to the
// host's write function for the plug-in's control port. Without both the panel interface and the
// plug-in handle the port is unknown, so the input is dropped.
void Send(Ui& ui, std::int32_t action, std::int32_t x, std::int32_t y) {
  if (ui.map == nullptr || ui.interface == nullptr || ui.plugin == nullptr) {
    return;
  }
  // Atoms need 8-byte alignment. The message takes 88 bytes: 16 for the object's header and 24 for
  // each of the three properties, padding included.
  alignas(8) std::uint8_t buffer[256];
  lv2_atom_forge_set_buffer(&ui.forge, buffer, sizeof buffer);
  LV2_Atom_Forge_Frame frame;
  auto* message =
      reinterpret_cast<LV2_Atom*>(lv2_atom_forge_object(&ui.forge, &frame, 0, ui.mouse));
  lv2_atom_forge_key(&ui.forge, ui.action);
  lv2_atom_forge_int(&ui.forge, action);
  lv2_atom_forge_key(&ui.forge, ui.x);
  lv2_atom_forge_int(&ui.forge, x);
  lv2_atom_forge_key(&ui.forge, ui.y);
  lv2_atom_forge_int(&ui.forge, y);
  // Closes the object's frame; the forge has been adding each property to the object's size, which
  // the total size below is read from.
  lv2_atom_forge_pop(&ui.forge, &frame);
  ui.write(ui.controller, ui.interface->control_port(ui.plugin), lv2_atom_total_size(message),
           ui.event_transfer, message);
}

// Has the editor paint into `panel`, converts that into `screen`, and puts the whole image on the
// window.
void Paint(Ui& ui) {
  if (ui.image == nullptr) {
    return;
  }
  // When the interface is missing or paint answers false, the content of `panel` is ignored and
  // the window turns plain grey.
  const bool painted = ui.interface != nullptr && ui.plugin != nullptr &&
                       ui.interface->paint(ui.plugin, ui.width, ui.height, ui.panel.data());
  for (std::size_t i = 0; i < ui.panel.size(); ++i) {
    const std::uint32_t c = painted ? ui.panel[i] : 0x00808080;
    // Swaps the red and blue bytes and keeps green: 0x00112233 becomes 0x00332211.
    ui.screen[i] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  }
  XPutImage(ui.display, ui.window, ui.gc, ui.image, 0, 0, 0, 0, static_cast<unsigned>(ui.width),
            static_cast<unsigned>(ui.height));
  XFlush(ui.display);
}

// Handles all queued events before painting, so a burst of exposures or drags costs one paint at
// most.
int Idle(LV2UI_Handle handle) {
  Ui& ui = *static_cast<Ui*>(handle);
  while (XPending(ui.display) > 0) {
    XEvent event;
    XNextEvent(ui.display, &event);
    if (event.type == Expose) {
      ui.dirty = true;
    } else if (event.type == ButtonPress && event.xbutton.button == Button1) {
      ui.pressed = true;
      Send(ui, wvlv2::panel::MOUSE_PRESS, event.xbutton.x, event.xbutton.y);
    } else if (event.type == MotionNotify && ui.pressed) {
      // X keeps reporting the pointer to this window while the button is held, so positions can
      // lie outside the panel, negative ones included.
      Send(ui, wvlv2::panel::MOUSE_DRAG, event.xmotion.x, event.xmotion.y);
    } else if (event.type == ButtonRelease && event.xbutton.button == Button1 && ui.pressed) {
      ui.pressed = false;
      Send(ui, wvlv2::panel::MOUSE_RELEASE, event.xbutton.x, event.xbutton.y);
    }
  }
  // The count advances only when nothing is dirty, and any paint restarts it: with a limit of 6,
  // five quiet calls pass and the sixth paints.
  if (ui.dirty || ++ui.idles >= REPAINT_EVERY) {
    ui.dirty = false;
    ui.idles = 0;
    Paint(ui);
  }
  return 0;
}

LV2UI_Handle Instantiate(const LV2UI_Descriptor*, const char*, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
  auto ui = std::make_unique<Ui>();
  ui->write = write;
  ui->controller = controller;
  Window parent = 0;
  const LV2_Extension_Data_Feature* data_access = nullptr;
  const LV2UI_Resize* resize = nullptr;
  // The feature list ends with a null entry and may itself be null; unknown features are skipped.
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
    const char* uri = features[i]->URI;
    if (std::strcmp(uri, LV2_UI__parent) == 0) {
      // The window's id travels in the data pointer's own value, so it is converted and not
      // dereferenced.
      parent = reinterpret_cast<Window>(features[i]->data);
    } else if (std::strcmp(uri, LV2_URID__map) == 0) {
      ui->map = static_cast<LV2_URID_Map*>(features[i]->data);
    } else if (std::strcmp(uri, LV2_INSTANCE_ACCESS_URI) == 0) {
      ui->plugin = static_cast<LV2_Handle>(features[i]->data);
    } else if (std::strcmp(uri, LV2_DATA_ACCESS_URI) == 0) {
      data_access = static_cast<const LV2_Extension_Data_Feature*>(features[i]->data);
    } else if (std::strcmp(uri, LV2_UI__resize) == 0) {
      resize = static_cast<const LV2UI_Resize*>(features[i]->data);
    }
  }
  // Without the URID map no message can be built or recognised, so the UI refuses to open. The
  // other features are optional.
  if (ui->map == nullptr) {
    return nullptr;
  }
  if (data_access != nullptr) {
    ui->interface =
        static_cast<const Interface*>(data_access->data_access(wvlv2::panel::INTERFACE_URI));
  }
  if (ui->interface != nullptr && ui->plugin != nullptr) {
    std::int32_t w = 0;
    std::int32_t h = 0;
    ui->interface->size(ui->plugin, &w, &h);
    // A size that is not positive leaves the default of 160 by 100 in place.
    if (w > 0 && h > 0) {
      ui->width = w;
      ui->height = h;
    }
  }
  const auto m = [&](const char* uri) { return ui->map->map(ui->map->handle, uri); };
  ui->event_transfer = m(LV2_ATOM__eventTransfer);
  ui->atom_object = m(LV2_ATOM__Object);
  ui->mouse = m(wvlv2::panel::MOUSE_URI);
  ui->action = m(wvlv2::panel::MOUSE_ACTION_URI);
  ui->x = m(wvlv2::panel::MOUSE_X_URI);
  ui->y = m(wvlv2::panel::MOUSE_Y_URI);
  ui->changed = m(wvlv2::panel::CHANGED_URI);
  ui->patch_set = m("http://lv2plug.in/ns/ext/patch#Set");
  lv2_atom_forge_init(&ui->forge, ui->map);

  ui->display = XOpenDisplay(nullptr);
  // Nothing of X exists yet, so the unique_ptr frees everything on this return.
  if (ui->display == nullptr) {
    return nullptr;
  }
  const int screen = DefaultScreen(ui->display);
  if (parent == 0) {
    parent = RootWindow(ui->display, screen);
  }
  ui->window = XCreateSimpleWindow(ui->display, parent, 0, 0, static_cast<unsigned>(ui->width),
                                   static_cast<unsigned>(ui->height), 0, 0, 0x808080);
  XStoreName(ui->display, ui->window, "wvpack-panel");
  XSelectInput(ui->display, ui->window,
               ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
  ui->gc = XCreateGC(ui->display, ui->window, 0, nullptr);
  const auto pixels = static_cast<std::size_t>(ui->width) * static_cast<std::size_t>(ui->height);
  ui->panel.assign(pixels, 0);
  ui->screen.assign(pixels, 0);
  // The image borrows the pixels of `screen`; 32-bit padding and a line length of 0 let Xlib work
  // out rows of width x 4 bytes.
  ui->image =
      XCreateImage(ui->display, DefaultVisual(ui->display, screen), 24, ZPixmap, 0,
                   reinterpret_cast<char*>(ui->screen.data()), static_cast<unsigned>(ui->width),
                   static_cast<unsigned>(ui->height), 32, 0);
  XMapRaised(ui->display, ui->window);
  XFlush(ui->display);
  if (resize != nullptr) {
    resize->ui_resize(resize->handle, ui->width, ui->height);
  }
  *widget = reinterpret_cast<LV2UI_Widget>(ui->window);
  // Ownership passes to the host, which gives the pointer back to Cleanup.
  return ui.release();
}

// Releases the X objects before closing the connection they belong to, and the pixel vectors last.
void Cleanup(LV2UI_Handle handle) {
  auto* ui = static_cast<Ui*>(handle);
  if (ui->image != nullptr) {
    // XDestroyImage would otherwise free memory that the vector frees again.
    ui->image->data = nullptr; // the pixels belong to `screen`
    XDestroyImage(ui->image);
  }
  if (ui->gc != nullptr) {
    XFreeGC(ui->display, ui->gc);
  }
  if (ui->window != 0) {
    XDestroyWindow(ui->display, ui->window);
  }
  XCloseDisplay(ui->display);
  delete ui;
}

void PortEvent(LV2UI_Handle handle, uint32_t, uint32_t size, uint32_t format, const void* buffer) {
  Ui& ui = *static_cast<Ui*>(handle);
  // The size is checked before the object's header is read; other formats, such as plain control
  // values, are ignored.
  if (format != ui.event_transfer || size < sizeof(LV2_Atom_Object)) {
    return;
  }
  const auto* object = static_cast<const LV2_Atom_Object*>(buffer);
  // The atom's type says that it is an object, and `otype` says which kind.
  if (object->atom.type == ui.atom_object &&
      (object->body.otype == ui.changed || object->body.otype == ui.patch_set)) {
    ui.dirty = true;
  }
}

const void* ExtensionData(const char* uri) {
  // Static, because the host keeps using the returned pointer after this call.
  static const LV2UI_Idle_Interface IDLE = {&Idle};
  return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &IDLE : nullptr;
}

const LV2UI_Descriptor DESCRIPTOR = {wvlv2::panel::UI_URI, &Instantiate, &Cleanup, &PortEvent,
                                     &ExtensionData};

} // namespace

// Hosts count the index up from 0 until they get null, so this library offers one UI.
LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return index == 0 ? &DESCRIPTOR : nullptr;
}
