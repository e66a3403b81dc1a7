/*
 * Saves a PNG of what the screen shows of one process's windows, using XCB and Qt. Capture lists
 * the root's children in stacking order, marks those FindOwner ties to the pid on this machine,
 * has VisibleOwnParts work out the visible areas, and copies just those from an image of the root
 * window. RunWindowCapture turns the outcome into the exit code, so it ends the process that calls
 * it.
 */
#include "app/crash/reporter/ScreenCapture.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QImage>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/crash/reporter/WindowParts.h"

namespace crashreport {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// XCB replies are allocated with malloc and belong to the caller. A failed request gives null,
// which callers test for, since the error itself is dropped.
template <typename T>
Reply<T> Own(T* reply) {
  return Reply<T>(reply, &std::free);
}

// The 1 asks only for an atom that already exists; if no client has created it the result is
// XCB_ATOM_NONE, and no window can then count as the program's.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  auto reply = Own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, strlen(name), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

struct Owner {
  bool found = false;
  pid_t pid = 0;
  std::string machine;
};

// The process behind a top-level window: its own _NET_WM_PID, or that of
// the client window a window manager's frame holds.
Owner FindOwner(xcb_connection_t* c, xcb_window_t w, xcb_atom_t pidAtom, int depth) {
  Owner o;
  auto pid = Own(xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
  if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) == 4) {
    o.found = true;
    o.pid = static_cast<pid_t>(*static_cast<uint32_t*>(xcb_get_property_value(pid.get())));
    auto machine = Own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
        nullptr));
    if (machine)
      o.machine.assign(static_cast<const char*>(xcb_get_property_value(machine.get())),
                       static_cast<size_t>(xcb_get_property_value_length(machine.get())));
    while (!o.machine.empty() && o.machine.back() == '\0') o.machine.pop_back();
    return o;
  }
  // Called with 2, the search covers the window, its children and their children. The first window
  // with a pid ends it, whoever's that is.
  if (depth == 0) return o;
  auto tree = Own(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
  if (!tree) return o;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    o = FindOwner(c, children[i], pidAtom, depth - 1);
    if (o.found) return o;
  }
  return o;
}

int Capture(pid_t pid, const std::string& out) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) return kCaptureFailed;
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return kCaptureFailed;
  const xcb_screen_t* screen = it.data;
  char host[HOST_NAME_MAX + 1] = "";
  gethostname(host, sizeof host);
  const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");

  auto tree = Own(xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr));
  if (!tree) return kCaptureFailed;
  std::vector<StackedWindow> stack;  // the root's children, bottom to top
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    const xcb_window_t w = children[i];
    auto attributes =
        Own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    // Windows can vanish between the listing and these requests, so a missing reply just skips the
    // window.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    auto g = Own(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    if (!g) continue;
    StackedWindow s;
    // Geometry leaves the border out of the size: 800 wide with a border of 2 covers 804 pixels.
    s.rect = {g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
    // A window counts as the program's only when it says so, for this
    // machine (the same pid elsewhere is another program).
    const Owner o = FindOwner(c, w, pidAtom, 2);
    s.own = o.found && o.pid == pid && pidAtom != XCB_ATOM_NONE && o.machine == host;
    // Other programs' windows go in too, since they may cover the program's.
    stack.push_back(s);
  }
  const std::vector<ScreenRect> parts =
      VisibleOwnParts(stack, {0, 0, screen->width_in_pixels, screen->height_in_pixels});
  const ScreenRect box = BoundingBox(parts);
  if (box.Empty()) return kCaptureNoWindow;

  // What the screen shows there, as 32-bit pixels (the depth-24 form of
  // every usual X server).
  int bitsPerPixel = 0;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == screen->root_depth) bitsPerPixel = f.data->bits_per_pixel;
  if (bitsPerPixel != 32 || screen->root_depth < 24 ||
      setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
    return kCaptureFailed;
  auto image = Own(xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<int16_t>(box.x),
                    static_cast<int16_t>(box.y), static_cast<uint16_t>(box.width),
                    static_cast<uint16_t>(box.height), ~0u),
      nullptr));
  if (!image || xcb_get_image_data_length(image.get()) < box.width * box.height * 4)
    return kCaptureFailed;
  const uint8_t* data = xcb_get_image_data(image.get());
  QImage picture(box.width, box.height, QImage::Format_RGB32);
  // The image of the root also holds other windows inside the box; whatever no part covers stays
  // black.
  picture.fill(Qt::black);
  for (const ScreenRect& p : parts)
    for (int y = p.y; y < p.y + p.height; ++y) {
      const int row = y - box.y, column = p.x - box.x;
      // With the box at (100, 50) and 300 wide, a part at (120, 60) starts at row 10, column 20,
      // byte (10 * 300 + 20) * 4 = 12080. Bytes are read as blue, green, red and an unused one.
      const uint8_t* from = data + (static_cast<size_t>(row) * box.width + column) * 4;
      auto* to = reinterpret_cast<QRgb*>(picture.scanLine(row)) + column;
      for (int x = 0; x < p.width; ++x, from += 4) to[x] = qRgb(from[2], from[1], from[0]);
    }
  return picture.save(QString::fromStdString(out), "PNG") ? kCaptureWritten : kCaptureFailed;
}

}  // namespace

void RunWindowCapture(pid_t pid, const std::string& out) {
  const int result = Capture(pid, out);
  // _exit skips the usual flushing of stdio buffers, so it is done here.
  fflush(nullptr);
  // No teardown of the display connection: only the file counts.
  _exit(result);
}

}  // namespace crashreport
