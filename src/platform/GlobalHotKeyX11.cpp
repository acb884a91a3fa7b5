/*
 * Grabs Ctrl+Alt+Shift+O on an X11 display's root window through xcb and turns matching key
 * presses into pressed(). Connection owns the xcb connection, its key symbol table and a socket
 * notifier, made once by connectDisplay and reused; it also records the keycodes, modifier mask
 * and lock combinations last grabbed, so ungrabKeys releases exactly those. grab connects and
 * grabs synchronously, release ungrabs, and readEvents, woken by the notifier, reports presses and
 * grabs again after keyboard mapping changes. Alt and NumLock are looked up in the server's
 * modifier map because their bits differ between servers.
 */
#include "platform/GlobalHotKeyX11.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace quillon::platform {

namespace {

// Keysyms from X11/keysymdef.h.
constexpr xcb_keysym_t kKeyO = 0x006f;
constexpr xcb_keysym_t kNumLock = 0xff7f;
constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kAltR = 0xffea;
constexpr xcb_keysym_t kMetaL = 0xffe7;

// xcb replies and keycode lists are allocated with malloc and must be given to free, which this
// deleter lets unique_ptr do.
template <typename T> struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

} // namespace

struct GlobalHotKeyX11::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_key_symbols_t* symbols = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    // What is grabbed now: every keycode for O with each lock combination.
    std::vector<xcb_keycode_t> keycodes;
    uint16_t modifiers = 0;
    std::vector<uint16_t> lockCombinations;

    ~Connection()
    {
        // The notifier goes first, while its socket is still open; xcb_disconnect then closes it,
        // and is needed even for a connection that failed.
        notifier.reset();
        if (symbols) xcb_key_symbols_free(symbols);
        if (xcb) xcb_disconnect(xcb);
    }

    // The modifier mask that carries any of the keysyms, from the server's modifier map.
    uint16_t modifierOf(std::initializer_list<xcb_keysym_t> wanted) const
    {
        // A blocking round trip to the server; a failed request leaves map null and gives 0.
        XcbReply<xcb_get_modifier_mapping_reply_t> map(
            xcb_get_modifier_mapping_reply(xcb, xcb_get_modifier_mapping(xcb), nullptr));
        if (!map) return 0;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
        // The map has eight rows (Shift, Lock, Control, Mod1 to Mod5), each keycodes_per_modifier
        // wide; the row gives the bit, so Alt_L in row 3 yields 1 << 3, the Mod1 mask 8.
        const int perModifier = map->keycodes_per_modifier;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                // Zero marks an unused slot in a row.
                if (code == 0) continue;
                for (int column = 0; column < 4; ++column) {
                    const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, code, column);
                    for (xcb_keysym_t w : wanted)
                        if (sym == w) return uint16_t(1u << modifier);
                }
            }
        }
        // None of the keysyms sits on any modifier; grabKeys then gives up for Alt.
        return 0;
    }
};

GlobalHotKeyX11::GlobalHotKeyX11(QString display)
    : m_display(std::move(display))
{
}

GlobalHotKeyX11::~GlobalHotKeyX11()
{
    // Ungrabs here before the Connection member is destroyed and disconnects.
    if (m_connection) ungrabKeys();
}

bool GlobalHotKeyX11::hasDisplay()
{
    // Only looks at the environment; no connection is attempted.
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

bool GlobalHotKeyX11::connectDisplay()
{
    if (m_connection) return true;
    auto connection = std::make_unique<Connection>();
    int screenNumber = 0;
    const QByteArray name = m_display.toLocal8Bit();
    // A null name makes xcb use the DISPLAY variable; screenNumber receives the screen the name
    // selects.
    connection->xcb = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    // On failure the half-built Connection is destroyed here, disconnecting it.
    if (xcb_connection_has_error(connection->xcb)) return false;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return false;
    connection->root = screens.data->root;
    connection->symbols = xcb_key_symbols_alloc(connection->xcb);
    if (!connection->symbols) return false;
    // Wakes readEvents whenever the X socket has data.
    connection->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection->xcb), QSocketNotifier::Read);
    connect(connection->notifier.get(), &QSocketNotifier::activated, this, &GlobalHotKeyX11::readEvents);
    m_connection = std::move(connection);
    return true;
}

bool GlobalHotKeyX11::grabKeys()
{
    Connection& c = *m_connection;
    // The list ends with XCB_NO_SYMBOL; null when no key produces O.
    std::unique_ptr<xcb_keycode_t, FreeDeleter<xcb_keycode_t>> codes(xcb_key_symbols_get_keycode(c.symbols, kKeyO));
    if (!codes) return false;
    const uint16_t alt = c.modifierOf({kAltL, kAltR, kMetaL});
    if (alt == 0) return false;
    const uint16_t numLock = c.modifierOf({kNumLock});

    c.modifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | alt;
    // A passive grab matches the exact modifier state, so each CapsLock and NumLock state needs
    // its own grab; with NumLock on Mod2 that is 0, Lock, Mod2 and Mod2|Lock, four grabs per
    // keycode. NumLock is left out when it shares Alt's bit.
    c.lockCombinations = {0, XCB_MOD_MASK_LOCK};
    if (numLock != 0 && numLock != alt) {
        c.lockCombinations.push_back(numLock);
        c.lockCombinations.push_back(uint16_t(numLock | XCB_MOD_MASK_LOCK));
    }
    c.keycodes.clear();
    for (const xcb_keycode_t* code = codes.get(); *code != XCB_NO_SYMBOL; ++code) c.keycodes.push_back(*code);

    std::vector<xcb_void_cookie_t> cookies;
    for (xcb_keycode_t code : c.keycodes) {
        for (uint16_t locks : c.lockCombinations) {
            // Checked requests return cookies whose errors are collected below instead of going to
            // the event queue.
            cookies.push_back(xcb_grab_key_checked(c.xcb, 1, c.root, uint16_t(c.modifiers | locks), code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    // No keycode for O counts as a refusal too.
    bool refused = c.keycodes.empty();
    for (xcb_void_cookie_t cookie : cookies) {
        // Usually BadAccess: another client holds this combination already. Any refusal
        // counts, since a half-grabbed key would fire for some lock states only.
        if (XcbReply<xcb_generic_error_t> error{xcb_request_check(c.xcb, cookie)}) refused = true;
    }
    if (refused) {
        // Undoes the grabs that did succeed, using the recorded keycodes and combinations.
        ungrabKeys();
        return false;
    }
    return true;
}

void GlobalHotKeyX11::ungrabKeys()
{
    Connection& c = *m_connection;
    for (xcb_keycode_t code : c.keycodes)
        for (uint16_t locks : c.lockCombinations) xcb_ungrab_key(c.xcb, code, c.root, uint16_t(c.modifiers | locks));
    // Clearing the keycodes makes a repeated ungrab send nothing.
    c.keycodes.clear();
    // Sends the ungrab requests now; nothing else may flush this connection soon.
    xcb_flush(c.xcb);
}

QCoro::Task<bool> GlobalHotKeyX11::grab()
{
    // Both steps block on the server, so this task completes without suspending.
    const bool grabbed = connectDisplay() && grabKeys();
    // Events may already wait in xcb's queue, where the socket notifier cannot see them.
    if (m_connection) readEvents();
    co_return grabbed;
}

void GlobalHotKeyX11::release()
{
    if (m_connection) ungrabKeys();
}

void GlobalHotKeyX11::readEvents()
{
    if (!m_connection) return;
    Connection& c = *m_connection;
    while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(c.xcb)}) {
        // The high bit only marks events sent by another client, so it is masked off.
        switch (event->response_type & ~0x80) {
        case XCB_KEY_PRESS: {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
            // The lock mask is CapsLock plus the NumLock bit found at grab time. For
            // Ctrl+Shift+Mod1 with NumLock on Mod2, state is 1|4|8|16 = 29; removing 16 leaves 13,
            // equal to modifiers. & 0xff drops the mouse button bits.
            const uint16_t locks = uint16_t(XCB_MOD_MASK_LOCK | (c.lockCombinations.size() > 2 ? c.lockCombinations[2] : 0));
            const bool ours = std::find(c.keycodes.begin(), c.keycodes.end(), press->detail) != c.keycodes.end();
            if (ours && (press->state & ~locks & 0xff) == c.modifiers) pressed();
            break;
        }
        case XCB_MAPPING_NOTIFY: {
            auto* mapping = reinterpret_cast<xcb_mapping_notify_event_t*>(event.get());
            // The symbol table is refreshed first so grabKeys finds the new keycodes and
            // modifiers.
            xcb_refresh_keyboard_mapping(c.symbols, mapping);
            // The O key or a modifier may have moved: grab what now produces the combination.
            if (isRegistered() && mapping->request != XCB_MAPPING_POINTER) {
                ungrabKeys();
                grabKeys();
            }
            break;
        }
        default: break;
        }
    }
    // Checked after draining the queue, so events that arrived before the error are still handled.
    if (xcb_connection_has_error(c.xcb)) {
        // The display went away; nothing more will arrive on this connection.
        c.notifier->setEnabled(false);
    }
}

} // namespace quillon::platform
