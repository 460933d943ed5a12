/*
 * Asks the X server through xcb for window rectangles, for the window and object captures. The
 * constructor opens its own connection and takes the root window of the default screen; every
 * query checks isConnected() first and gives an empty answer without a connection.
 * activeWindowFrame() and windowFrameAt() both settle on a child of the root through topLevelOf(),
 * and measure it with frameRect() in root coordinates, border included. Replies are held by
 * unique_ptrs that free them, and the connection closes with the object.
 */
#include "screenwindows.h"

#include "fndeleter.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace lumenbox {

namespace {

// Windows nest a few levels below a frame (frame, client, a toolkit's wrapper); a
// chain deeper than this is not a real window tree and ends the walk.
constexpr int kMaxTreeDepth = 64;

// xcb replies are allocated by the library and released with free(); the pointer does this on
// every return path.
template <class Reply>
using XcbReply = std::unique_ptr<Reply, FnDeleter<&std::free>>;

struct Disconnect
{
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};

} // namespace

struct ScreenWindows::Connection
{
    std::unique_ptr<xcb_connection_t, Disconnect> connection;
    xcb_window_t root = XCB_WINDOW_NONE;

    xcb_atom_t atom(const char *name)
    {
        // only_if_exists is 1, so a name the server does not know yet gives XCB_ATOM_NONE and no
        // atom is created.
        const auto cookie = xcb_intern_atom(connection.get(), 1, uint16_t(std::strlen(name)), name);
        XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection.get(), cookie, nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The window's rectangle in root coordinates, its border included.
    std::optional<QRect> frameRect(xcb_window_t window)
    {
        xcb_connection_t *c = connection.get();
        XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        if (!geometry)
            return std::nullopt;
        // Translating the window's (0,0) to the root gives its inner origin, and the border is
        // then added on each side. A 100x50 window at (10,20) with border 2 becomes (8,18) sized
        // 104x54.
        XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
        if (!origin)
            return std::nullopt;
        const int border = geometry->border_width;
        return QRect(origin->dst_x - border, origin->dst_y - border, geometry->width + 2 * border,
                     geometry->height + 2 * border);
    }

    bool isViewable(xcb_window_t window)
    {
        xcb_connection_t *c = connection.get();
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        // Only mapped, viewable InputOutput windows count; InputOnly windows show no pixels.
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
               attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    }
};

ScreenWindows::ScreenWindows()
    : d(std::make_unique<Connection>())
{
    int screenNumber = 0;
    // A null display name means $DISPLAY; screenNumber receives the default screen's index.
    d->connection.reset(xcb_connect(nullptr, &screenNumber));
    // xcb_connect() gives an object in an error state instead of null; reset() disconnects it, and
    // isConnected() is then false.
    if (xcb_connection_has_error(d->connection.get())) {
        d->connection.reset();
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(d->connection.get()));
    // Steps through the setup's screen list to the default screen. If the list is shorter than
    // that, the connection is dropped.
    for (int i = 0; it.rem > 0 && i < screenNumber; ++i)
        xcb_screen_next(&it);
    if (it.rem > 0)
        d->root = it.data->root;
    else
        d->connection.reset();
}

ScreenWindows::~ScreenWindows() = default;

bool ScreenWindows::isConnected() const
{
    return d->connection != nullptr;
}

// Climbs the parent links with one query_tree per step and returns the window whose parent is the
// root. The root itself, None, a failed query or a chain deeper than kMaxTreeDepth gives 0.
ScreenWindows::WindowId ScreenWindows::topLevelOf(WindowId window)
{
    if (!isConnected())
        return 0;
    xcb_connection_t *c = d->connection.get();
    for (int depth = 0; depth < kMaxTreeDepth && window != XCB_WINDOW_NONE; ++depth) {
        XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree)
            return 0;
        if (window == d->root)
            return 0;
        if (tree->parent == d->root)
            return window;
        window = tree->parent;
    }
    return 0;
}

std::optional<QRect> ScreenWindows::activeWindowFrame()
{
    if (!isConnected())
        return std::nullopt;
    xcb_connection_t *c = d->connection.get();
    xcb_window_t active = XCB_WINDOW_NONE;
    // Reads one 32-bit WINDOW value from the root's _NET_ACTIVE_WINDOW. A missing atom, the wrong
    // type or format, or a value too short leaves active as None.
    if (const xcb_atom_t atom = d->atom("_NET_ACTIVE_WINDOW"); atom != XCB_ATOM_NONE) {
        XcbReply<xcb_get_property_reply_t> property(xcb_get_property_reply(
            c, xcb_get_property(c, 0, d->root, atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
        if (property && property->type == XCB_ATOM_WINDOW && property->format == 32 &&
            xcb_get_property_value_length(property.get()) >= int(sizeof(xcb_window_t))) {
            std::memcpy(&active, xcb_get_property_value(property.get()), sizeof active);
        }
    }
    if (active == XCB_WINDOW_NONE) {
        // No window manager says which window is active: the keyboard focus does.
        XcbReply<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        // PointerRoot names no window, so it is not taken.
        if (focus && focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT)
            active = focus->focus;
    }
    const WindowId top = active == XCB_WINDOW_NONE ? 0 : topLevelOf(active);
    // A top-level window that is not viewable, such as an unmapped one, gives no frame.
    if (top == 0 || !d->isViewable(top))
        return std::nullopt;
    return d->frameRect(top);
}

std::optional<QRect> ScreenWindows::windowFrameAt(QPoint point, const QList<WindowId> &excluded)
{
    if (!isConnected())
        return std::nullopt;
    xcb_connection_t *c = d->connection.get();
    const std::optional<QRect> rootRect = d->frameRect(d->root);
    // The root's rectangle is the whole screen; a point outside it gives nothing.
    if (!rootRect || !rootRect->contains(point))
        return std::nullopt;
    QList<WindowId> skipped;
    // Excluded ids are turned into their top-level windows, because the children compared below
    // are the root's direct children.
    for (WindowId window : excluded) {
        if (const WindowId top = topLevelOf(window))
            skipped.append(top);
    }
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, d->root), nullptr));
    // If the children cannot be listed, the point is treated as bare desktop.
    if (!tree)
        return rootRect;
    // The children come bottom to top: the last one holding the point is on top.
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
        const xcb_window_t child = children[i];
        if (skipped.contains(child) || !d->isViewable(child))
            continue;
        const std::optional<QRect> frame = d->frameRect(child);
        if (frame && frame->contains(point))
            return frame;
    }
    return rootRect;
}

} // namespace lumenbox
