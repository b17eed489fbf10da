/*
 * Answers D-Bus calls about a window's accessibles from an immutable picture of the tree and sends
 * signals when that picture changes. GDBus hands over an object path, which is resolved to the
 * application or to a node of the current picture; the interface name then picks the helper that
 * builds the reply. publish swaps the picture under the mutex, while a call keeps its own shared
 * pointer, so its nodes stay alive until the reply is built. Readers change nothing directly:
 * focus, clicks, values and edits leave through the request callback. setConnection has to come
 * before serving, because references carry the connection's unique name.
 */
#include "platform/ui/accessibility/atspi_objects.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/ui/accessibility/atspi_interfaces.hpp"
#include "platform/ui/accessibility/characters.hpp"

namespace talvora::ui::accessibility {

namespace {

// Root of the registered subtree. An object's path is this prefix, a slash, and then "root" or a
// node's decimal id.
constexpr const char* kPathPrefix = "/org/a11y/atspi/accessible";
// Paired with an empty bus name, this path says "no object" where a reply's type demands a
// reference.
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kEditableText = "org.a11y.atspi.EditableText";
constexpr const char* kValue = "org.a11y.atspi.Value";
constexpr const char* kCache = "org.a11y.atspi.Cache";

// The inverse of targetOf: id 12 becomes "/org/a11y/atspi/accessible/12".
std::string pathOf(int id) { return std::string(kPathPrefix) + "/" + std::to_string(id); }

// The node an object path names: the application (root), the frame or a node; else nothing.
struct Target {
  // At most one of the two fields is set. With neither set the target converts to false, and
  // callers must check that before they use node.
  bool application = false;
  const Accessible* node = nullptr;
  explicit operator bool() const { return application || node; }
};

// The node pointer is borrowed from the picture, so the caller has to hold the picture for as long
// as it uses the target.
Target targetOf(const Picture* picture, const gchar* path) {
  const std::size_t prefix = std::strlen(kPathPrefix);
  // The slash check turns away both the bare prefix and a longer name that merely starts with it,
  // such as ".../accessible2/5".
  if (!path || std::strncmp(path, kPathPrefix, prefix) != 0 || path[prefix] != '/') return {};
  const char* rest = path + prefix + 1;
  // The application resolves even before the first picture exists; nodes need one.
  if (std::strcmp(rest, "root") == 0) return {.application = true};
  if (!picture || !*rest) return {};
  char* end = nullptr;
  const long id = std::strtol(rest, &end, 10);
  // The whole remainder must be a number: "12x" stops at the x and is refused, as is 0, which
  // stands for "no parent" elsewhere. The upper bound is 1 << 30, checked before the long is
  // narrowed to int.
  if (*end || id <= 0 || id > 1 << 30) return {};
  return {.node = picture->find(static_cast<int>(id))};
}

// Feeds both introspection and GetInterfaces, so the two agree on what an object offers. The
// target must be valid, since node is dereferenced for anything but the application. A name added
// here also needs an entry in kIntrospection, where introspect looks it up.
std::vector<const char*> interfacesOf(const Target& t) {
  if (t.application) return {kAccessible, kApplication};
  std::vector<const char*> out{kAccessible, kComponent};
  if (t.node->action) out.push_back(kAction);
  if (t.node->text) out.push_back(kText);
  // Editable text needs both parts: a field that is read-only still offers Text, but not
  // EditableText.
  if (t.node->text && t.node->editable) out.push_back(kEditableText);
  if (t.node->value) out.push_back(kValue);
  return out;
}

// The element type is spelled out because an empty array has no child to infer it from.
GVariant* emptyAttributes() { return g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0); }

GVariant* attributes(const Accessible& a) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
  for (const auto& [key, value] : attributesOf(a)) g_variant_builder_add(&b, "{ss}", key.c_str(), value.c_str());
  return g_variant_builder_end(&b);
}

// The node's box in the coordinates asked for: 0 the screen, 1 the window, 2 its parent.
Rect extents(const Picture& p, const Accessible& a, guint32 coords) {
  // Bounds are kept in window coordinates. With the window at (100, 50) and a box at (10, 20), the
  // screen position is (110, 70); relative to a parent at (4, 5) it is (6, 15).
  if (coords == 0) return a.bounds.translate(p.origin);
  if (coords == 2 && a.parent) {
    if (const Accessible* parent = p.find(a.parent))
      return a.bounds.translate({-parent->bounds.left, -parent->bounds.top});
  }
  // Window coordinates also serve as the fallback for an unknown coordinate type and for a node
  // whose parent is absent.
  return a.bounds;
}

// Undoes extents for a point, so that hit testing can work on stored bounds. With the window at
// (100, 50), screen point (110, 70) becomes (10, 20); with a parent at (4, 5), parent-relative (6,
// 15) becomes the same point. The fallback is the same as in extents.
Offset toWindow(const Picture& p, const Accessible& a, gint32 x, gint32 y, guint32 coords) {
  Offset o{static_cast<float>(x), static_cast<float>(y)};
  if (coords == 0) return {o.x - p.origin.x, o.y - p.origin.y};
  if (coords == 2 && a.parent) {
    if (const Accessible* parent = p.find(a.parent)) return {o.x + parent->bounds.left, o.y + parent->bounds.top};
  }
  return o;
}

// The deepest accessible at a window point within a (a itself when no child is there).
const Accessible* deepestAt(const Picture& p, const Accessible& a, Offset at) {
  // A point outside this box ends the search here, so a child that sticks out of its parent is not
  // found in the part that sticks out.
  if (!a.bounds.contains(at)) return nullptr;
  // Children are tried from last to first, so where siblings overlap the later one wins. An id
  // that the picture does not hold is skipped.
  for (auto it = a.children.rbegin(); it != a.children.rend(); ++it) {
    if (const Accessible* child = p.find(*it))
      if (const Accessible* found = deepestAt(p, *child, at)) return found;
  }
  return &a;
}

// Rounds to the nearest integer with halves away from zero: 2.5 gives 3 and -2.5 gives -3. A plain
// cast would cut both towards zero.
int roundi(float v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// Static functions whose signatures fit GDBus's C callbacks. Being nested in Objects gives them
// its private members, and the user data pointer set at registration leads back to the instance.
struct Objects::Callbacks {
  static Objects& self(gpointer data) { return *static_cast<Objects*>(data); }

  // Lists just the root. Nodes are still reachable, because the subtree is registered with the
  // flag that dispatches to unenumerated nodes. The array's second slot stays null as terminator,
  // and GDBus frees the array with its strings.
  static gchar** enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer) {
    gchar** nodes = g_new0(gchar*, 2);
    nodes[0] = g_strdup("root");
    return nodes;
  }

  static GDBusInterfaceInfo** introspect(GDBusConnection*, const gchar*, const gchar* path, const gchar* node,
                                         gpointer data) {
    Objects& o = self(data);
    const auto picture = o.current();
    // node is null when GDBus asks about the subtree's own path. That path is the bare prefix,
    // which targetOf refuses, so no interfaces are reported there.
    const std::string full = node ? std::string(kPathPrefix) + "/" + node : std::string(path);
    const Target t = targetOf(picture.get(), full.c_str());
    if (!t) return nullptr;
    const std::vector<const char*> names = interfacesOf(t);
    // GDBus takes over the null-terminated array and drops one reference per entry. Hence the
    // extra slot and the ref taken on each info, which interfaces_ would otherwise lose.
    GDBusInterfaceInfo** out = g_new0(GDBusInterfaceInfo*, names.size() + 1);
    for (std::size_t i = 0; i < names.size(); ++i)
      out[i] = g_dbus_interface_info_ref(g_dbus_node_info_lookup_interface(o.interfaces_, names[i]));
    return out;
  }

  static const GDBusInterfaceVTable* dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                              gpointer* userData, gpointer data) {
    // One table serves the whole subtree, since call, get and set resolve the path themselves. It
    // is static because GDBus uses the returned pointer after this function has ended.
    static const GDBusInterfaceVTable vtable{&Callbacks::call, &Callbacks::get, &Callbacks::set, {}};
    *userData = data;
    return &vtable;
  }

  // A reference is the pair of bus name and object path. It comes back floating, so the container
  // it is put in takes ownership.
  static GVariant* reference(const Objects& o, const std::string& path) {
    return g_variant_new("(so)", o.me_.c_str(), path.c_str());
  }
  // Id 0 means there is no parent node, which leads to the application: this is how the frame's
  // parent becomes the root.
  static GVariant* referenceOf(const Objects& o, int id) {
    return id ? reference(o, pathOf(id)) : reference(o, kRootPath);
  }
  static GVariant* parentOf(const Objects& o, const Target& t) {
    if (t.application) {
      // Until setDesktop has supplied a name, the application's parent is answered as the null
      // reference.
      if (o.desktopName_.empty()) return g_variant_new("(so)", "", kNullPath);
      return g_variant_new("(so)", o.desktopName_.c_str(), o.desktopPath_.c_str());
    }
    return referenceOf(o, t.node->parent);
  }

  // The application has the frame as its single child once a picture exists, and none before. For
  // a node the ids are copied from the picture.
  static std::vector<int> childrenOf(const Picture* p, const Target& t) {
    if (t.application) return p ? std::vector<int>{kFrameId} : std::vector<int>{};
    return t.node->children;
  }

  // Reads one property from the picture current at this moment. Two reads in a row may therefore
  // see different pictures. A null return must come with the error set, which both failing exits
  // do.
  static GVariant* get(GDBusConnection*, const gchar*, const gchar* path, const gchar* iface, const gchar* name,
                       GError** error, gpointer data) {
    Objects& o = self(data);
    const auto picture = o.current();
    const Target t = targetOf(picture.get(), path);
    // A reader can still hold the path of a node that the latest picture no longer contains, so
    // this is an ordinary outcome.
    if (!t) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "no such accessible");
      return nullptr;
    }
    const std::string_view prop(name);
    if (std::strcmp(iface, kAccessible) == 0) {
      if (prop == "Name")
        return g_variant_new_string(t.application ? o.applicationName_.c_str() : t.node->name.c_str());
      if (prop == "Description") return g_variant_new_string("");
      if (prop == "Parent") return parentOf(o, t);
      if (prop == "ChildCount") return g_variant_new_int32(static_cast<gint32>(childrenOf(picture.get(), t).size()));
      if (prop == "Locale") return g_variant_new_string("");
      if (prop == "AccessibleId") return g_variant_new_string(t.application ? "" : t.node->accessibleId.c_str());
    } else if (std::strcmp(iface, kApplication) == 0) {
      if (prop == "ToolkitName") return g_variant_new_string("Talvora");
      if (prop == "Version") return g_variant_new_string("1.0");
      if (prop == "AtspiVersion") return g_variant_new_string("2.1");
      // The number last written through set, so whoever assigned it can read it back.
      if (prop == "Id") return g_variant_new_int32(o.applicationId_);
    } else if (t.node && std::strcmp(iface, kAction) == 0) {
      if (prop == "NActions") return g_variant_new_int32(t.node->action ? 1 : 0);
    } else if (t.node && t.node->text && std::strcmp(iface, kText) == 0) {
      if (prop == "CharacterCount") return g_variant_new_int32(characterCount(t.node->text->text));
      // The caret is the selection's moving end. A selection made backwards from 7 to 3 has its
      // caret at 3, while GetSelection reports 3 to 7.
      if (prop == "CaretOffset") return g_variant_new_int32(t.node->text->selectionEnd);
    } else if (t.node && t.node->value && std::strcmp(iface, kValue) == 0) {
      const ProgressInfo& v = *t.node->value;
      if (prop == "MinimumValue") return g_variant_new_double(v.min);
      if (prop == "MaximumValue") return g_variant_new_double(v.max);
      // A hundredth of the range: 0 to 50 gives steps of 0.5.
      if (prop == "MinimumIncrement") return g_variant_new_double((v.max - v.min) / 100);
      // Progress without a known value reads as the minimum, because the property's type has no
      // way to say "unknown".
      if (prop == "CurrentValue") return g_variant_new_double(v.current.value_or(v.min));
      if (prop == "Text") return g_variant_new_string("");
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
    return nullptr;
  }

  static gboolean set(GDBusConnection*, const gchar*, const gchar* path, const gchar* iface, const gchar* name,
                      GVariant* value, GError** error, gpointer data) {
    Objects& o = self(data);
    const auto picture = o.current();
    const Target t = targetOf(picture.get(), path);
    if (t.application && std::strcmp(iface, kApplication) == 0 && std::strcmp(name, "Id") == 0) {
      // The Id property is kept here and not passed to the window.
      o.applicationId_ = g_variant_get_int32(value);
      return TRUE;
    }
    // The window takes the value on its loop; the next picture shows what it made of it.
    if (t.node && t.node->value && std::strcmp(iface, kValue) == 0 && std::strcmp(name, "CurrentValue") == 0) {
      // A value that is shown but not settable falls through to the read-only error below.
      if (t.node->settable) {
        // TRUE reports that the request was handed over. A read right after it can still return
        // the old value.
        o.request({.kind = Request::Kind::SetValue, .id = t.node->id, .value = g_variant_get_double(value)});
        return TRUE;
      }
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "read-only");
    return FALSE;
  }

  // Resolves the path once and lets the helper for the interface build the reply. Helpers return
  // null for a method they do not know. The invocation must be answered exactly once, and either
  // of the two return calls below uses it up.
  static void call(GDBusConnection*, const gchar*, const gchar* path, const gchar* iface, const gchar* method,
                   GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    Objects& o = self(data);
    // This local pointer keeps the nodes alive for the whole call, even if publish replaces the
    // picture meanwhile.
    const auto picture = o.current();
    const Target t = targetOf(picture.get(), path);
    GVariant* reply = nullptr;
    if (t) {
      if (std::strcmp(iface, kAccessible) == 0) reply = accessible(o, picture.get(), t, method, params);
      if (std::strcmp(iface, kApplication) == 0 && std::strcmp(method, "GetLocale") == 0)
        reply = g_variant_new("(s)", "");
      // Dereferencing picture is fine here because a target with a node can only have come from a
      // picture.
      if (t.node && std::strcmp(iface, kComponent) == 0) reply = component(o, *picture, *t.node, method, params);
      if (t.node && std::strcmp(iface, kAction) == 0) reply = action(o, *t.node, method, params);
      if (t.node && t.node->text && std::strcmp(iface, kText) == 0) reply = text(*picture, *t.node, method, params);
      if (t.node && t.node->text && std::strcmp(iface, kEditableText) == 0)
        reply = editable(o, *t.node, method, params);
    }
    if (!reply) {
      // A valid target with no reply means an unknown method; an invalid target means the object
      // itself is gone or never existed.
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                            t ? G_DBUS_ERROR_UNKNOWN_METHOD : G_DBUS_ERROR_UNKNOWN_OBJECT,
                                            "%s.%s is not served here", iface, method);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, reply);
  }

  static GVariant* accessible(const Objects& o, const Picture* p, const Target& t, std::string_view m,
                              GVariant* params) {
    const std::vector<int> kids = childrenOf(p, t);
    if (m == "GetChildAtIndex") {
      gint32 i = 0;
      g_variant_get(params, "(i)", &i);
      // An index outside the children gets the null reference as a normal reply, not a D-Bus
      // error.
      if (i < 0 || i >= static_cast<gint32>(kids.size())) return g_variant_new("((so))", "", kNullPath);
      // The "@" in the format inserts a variant that is already built, and takes over its floating
      // reference.
      return g_variant_new("(@(so))", referenceOf(o, kids[static_cast<std::size_t>(i)]));
    }
    if (m == "GetChildren") {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a(so)"));
      for (int id : kids) g_variant_builder_add_value(&b, referenceOf(o, id));
      return g_variant_new("(a(so))", &b);
    }
    if (m == "GetIndexInParent") {
      if (t.application) return g_variant_new("(i)", -1);
      // Parent 0 marks a direct child of the application, which has just that one child, so its
      // index is 0.
      if (!t.node->parent) return g_variant_new("(i)", 0);
      const Accessible* parent = p->find(t.node->parent);
      // The conditional yields a copy of the list, and binding it to a const reference keeps that
      // copy alive, so the iterators below stay valid.
      const auto& siblings = parent ? parent->children : std::vector<int>{};
      const auto it = std::find(siblings.begin(), siblings.end(), t.node->id);
      // With siblings 4, 9 and 12, node 9 gets 1. A node that its parent does not list gets -1.
      return g_variant_new("(i)", it == siblings.end() ? -1 : static_cast<gint32>(it - siblings.begin()));
    }
    if (m == "GetRelationSet") return g_variant_new("(@a(ua(so)))", relations(o, p, t));
    const std::uint32_t r = t.application ? role::Application : t.node->role;
    if (m == "GetRole") return g_variant_new("(u)", r);
    if (m == "GetRoleName" || m == "GetLocalizedRoleName") return g_variant_new("(s)", roleName(r));
    if (m == "GetState") {
      // The 64 state bits travel as two 32-bit words, low word first: bit 33 arrives as bit 1 of
      // the second word. The application reports no states.
      const StateSet s = t.application ? 0 : t.node->states;
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("au"));
      g_variant_builder_add(&b, "u", static_cast<guint32>(s & 0xFFFFFFFFu));
      g_variant_builder_add(&b, "u", static_cast<guint32>(s >> 32));
      return g_variant_new("(au)", &b);
    }
    if (m == "GetAttributes") return g_variant_new("(@a{ss})", t.application ? emptyAttributes() : attributes(*t.node));
    if (m == "GetApplication") return g_variant_new("(@(so))", reference(o, kRootPath));
    // Has to match what introspect exposes, hence the same helper.
    if (m == "GetInterfaces") {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
      for (const char* name : interfacesOf(t)) g_variant_builder_add(&b, "s", name);
      return g_variant_new("(as)", &b);
    }
    return nullptr;
  }

  // A list's items are its members (node parent of), and each item is a member of its list
  // (node child of): a reader counts them alone, not the list's title row.
  static GVariant* relations(const Objects& o, const Picture* p, const Target& t) {
    constexpr guint32 kNodeChildOf = ATSPI_RELATION_NODE_CHILD_OF, kNodeParentOf = ATSPI_RELATION_NODE_PARENT_OF;
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ua(so))"));
    if (t.node && p) {
      // For a list whose children are a title with positionInSet 0 and items 11 and 12 with
      // positions 1 and 2, the targets are 11 and 12. Asked about 11, the single target is the
      // list. A list that is itself an item takes the first branch and reports its own items
      // alone.
      std::vector<int> targets;
      guint32 type = 0;
      if (t.node->role == role::List) {
        type = kNodeParentOf;
        for (int id : t.node->children)
          if (const Accessible* c = p->find(id); c && c->positionInSet > 0) targets.push_back(id);
      } else if (t.node->positionInSet > 0) {
        // An item counts only directly under a list: with another role in between, no relation is
        // reported.
        if (const Accessible* parent = p->find(t.node->parent); parent && parent->role == role::List) {
          type = kNodeChildOf;
          targets.push_back(parent->id);
        }
      }
      // A relation without targets is left out, so an empty list answers with an empty set.
      if (!targets.empty()) {
        GVariantBuilder to;
        g_variant_builder_init(&to, G_VARIANT_TYPE("a(so)"));
        for (int id : targets) g_variant_builder_add_value(&to, referenceOf(o, id));
        g_variant_builder_add(&b, "(u@a(so))", type, g_variant_builder_end(&to));
      }
    }
    return g_variant_builder_end(&b);
  }

  // Geometry, hit testing and focus. The formats given to g_variant_get must match the argument
  // types in kIntrospection, because GDBus checks incoming calls against those.
  static GVariant* component(const Objects& o, const Picture& p, const Accessible& a, std::string_view m,
                             GVariant* params) {
    if (m == "GetExtents") {
      guint32 coords = 0;
      g_variant_get(params, "(u)", &coords);
      const Rect r = extents(p, a, coords);
      return g_variant_new("((iiii))", roundi(r.left), roundi(r.top), roundi(r.width()), roundi(r.height()));
    }
    if (m == "GetPosition") {
      guint32 coords = 0;
      g_variant_get(params, "(u)", &coords);
      const Rect r = extents(p, a, coords);
      return g_variant_new("(ii)", roundi(r.left), roundi(r.top));
    }
    // Size is the same in any of the coordinate systems, so the stored bounds are used directly.
    if (m == "GetSize") return g_variant_new("(ii)", roundi(a.bounds.width()), roundi(a.bounds.height()));
    if (m == "Contains" || m == "GetAccessibleAtPoint") {
      gint32 x = 0, y = 0;
      guint32 coords = 0;
      g_variant_get(params, "(iiu)", &x, &y, &coords);
      // The point is first brought into window coordinates. deepestAt returns null exactly when
      // the point lies outside this node's own box, so one search answers both methods.
      const Accessible* found = deepestAt(p, a, toWindow(p, a, x, y, coords));
      if (m == "Contains") return g_variant_new("(b)", found != nullptr);
      if (!found) return g_variant_new("((so))", "", kNullPath);
      return g_variant_new("(@(so))", referenceOf(o, found->id));
    }
    if (m == "GetLayer") return g_variant_new("(u)", a.id == kFrameId ? 7u : 3u);  // window, widget
    if (m == "GetMDIZOrder") return g_variant_new("(n)", static_cast<gint16>(-1));
    if (m == "GetAlpha") return g_variant_new("(d)", 1.0);
    if (m == "GrabFocus") {
      // The reply says whether focus was requested, not whether it has moved; the move shows up in
      // a later picture.
      const bool can = (a.states & bit(State::Focusable)) != 0;
      if (can) o.request({.kind = Request::Kind::Focus, .id = a.id});
      return g_variant_new("(b)", can);
    }
    return nullptr;
  }

  // A node has at most one action, at index 0. Its name is the fixed "click", and the node's own
  // action string is given as the description.
  static GVariant* action(const Objects& o, const Accessible& a, std::string_view m, GVariant* params) {
    if (m == "GetActions") {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a(sss)"));
      if (a.action) g_variant_builder_add(&b, "(sss)", "click", a.action->c_str(), "");
      return g_variant_new("(a(sss))", &b);
    }
    // GetActions takes no arguments and was answered above; the methods below take an index, so it
    // is read once for them.
    gint32 i = -1;
    g_variant_get(params, "(i)", &i);
    // Another index, or a node without an action, yields empty strings and a refused DoAction, not
    // an error.
    const bool mine = a.action && i == 0;
    if (m == "DoAction") {
      // A disabled control still names its action but refuses to perform it, and no request is
      // sent.
      const bool enabled = mine && (a.states & bit(State::Enabled));
      if (enabled) o.request({.kind = Request::Kind::Click, .id = a.id});
      return g_variant_new("(b)", enabled);
    }
    if (m == "GetName" || m == "GetLocalizedName") return g_variant_new("(s)", mine ? "click" : "");
    if (m == "GetDescription") return g_variant_new("(s)", mine ? a.action->c_str() : "");
    if (m == "GetKeyBinding") return g_variant_new("(s)", "");
    return nullptr;
  }

  // Serves the field's text with offsets counted in characters. Requires a.text to be set, which
  // call checks before coming here.
  static GVariant* text(const Picture& p, const Accessible& a, std::string_view m, GVariant* params) {
    const FieldText& f = *a.text;
    const int count = characterCount(f.text);
    if (m == "GetText") {
      gint32 start = 0, end = 0;
      g_variant_get(params, "(ii)", &start, &end);
      return g_variant_new("(s)", characterSpan(f.text, start, end).c_str());
    }
    if (m == "GetTextAtOffset" || m == "GetStringAtOffset") {
      gint32 at = 0;
      guint32 unit = 0;
      g_variant_get(params, "(iu)", &at, &unit);
      // An unknown unit keeps this default, an empty span at the end of the text. The comparisons
      // below check the number before it is cast to the enum.
      TextSpan span{count, count};
      if (m == "GetTextAtOffset" && unit <= static_cast<guint32>(TextBoundary::LineEnd))
        span = textAtOffset(f.text, at, static_cast<TextBoundary>(unit));
      else if (m == "GetStringAtOffset" && unit <= static_cast<guint32>(TextGranularity::Paragraph))
        span = stringAtOffset(f.text, at, static_cast<TextGranularity>(unit));
      return g_variant_new("(sii)", characterSpan(f.text, span.start, span.end).c_str(), span.start, span.end);
    }
    if (m == "GetCharacterAtOffset") {
      gint32 at = 0;
      g_variant_get(params, "(i)", &at);
      const std::vector<std::string> chars = characters(f.text);
      gint32 cp = 0;
      if (at >= 0 && at < static_cast<gint32>(chars.size())) {
        // Takes the first code point of the character at that offset: "A" gives 65. The -1 length
        // means the string is null-terminated, and an offset outside the text leaves 0 as the
        // answer.
        const gunichar c = g_utf8_get_char_validated(chars[static_cast<std::size_t>(at)].c_str(), -1);
        cp = static_cast<gint32>(c);
      }
      return g_variant_new("(i)", cp);
    }
    // The text has no formatting of its own, so a single run without attributes spans it from 0 to
    // its character count.
    if (m == "GetAttributes") return g_variant_new("(@a{ss}ii)", emptyAttributes(), 0, count);
    if (m == "GetAttributeRun") return g_variant_new("(@a{ss}ii)", emptyAttributes(), 0, count);
    if (m == "GetDefaultAttributes" || m == "GetDefaultAttributeSet")
      return g_variant_new("(@a{ss})", emptyAttributes());
    if (m == "GetCharacterExtents" || m == "GetRangeExtents") {
      // Both methods answer with the box of the whole field, whatever offsets are asked for. Their
      // arguments are still unpacked separately, because the coordinate type sits at a different
      // place in each.
      guint32 coords = 0;
      if (m == "GetCharacterExtents") {
        gint32 at = 0;
        g_variant_get(params, "(iu)", &at, &coords);
      } else {
        gint32 s = 0, e = 0;
        g_variant_get(params, "(iiu)", &s, &e, &coords);
      }
      const Rect r = extents(p, a, coords);
      return g_variant_new("(iiii)", roundi(r.left), roundi(r.top), roundi(r.width()), roundi(r.height()));
    }
    // -1 tells the reader that no offset is known for the point.
    if (m == "GetOffsetAtPoint") return g_variant_new("(i)", -1);
    // An empty selection is just a caret and counts as none.
    if (m == "GetNSelections") return g_variant_new("(i)", f.selectionStart != f.selectionEnd ? 1 : 0);
    if (m == "GetSelection") {
      // A backward selection keeps its start above its end, so the two are put in ascending order
      // for the reader.
      return g_variant_new("(ii)", std::min(f.selectionStart, f.selectionEnd),
                           std::max(f.selectionStart, f.selectionEnd));
    }
    // Known methods that are refused: the reader gets a plain false instead of an unknown-method
    // error.
    if (m == "SetCaretOffset" || m == "AddSelection" || m == "RemoveSelection" || m == "SetSelection")
      return g_variant_new("(b)", FALSE);
    return nullptr;
  }

  static GVariant* editable(const Objects& o, const Accessible& a, std::string_view m, GVariant* params) {
    // Each edit becomes one ReplaceText request, so the window has a single kind of change to
    // handle. TRUE means the request was passed on, not that the text has changed yet.
    auto replace = [&](int start, int end, std::string with) {
      // call checks just for text, so a read-only field is turned away here.
      if (!a.editable) return g_variant_new("(b)", FALSE);
      o.request({.kind = Request::Kind::ReplaceText, .id = a.id, .start = start, .end = end, .text = std::move(with)});
      return g_variant_new("(b)", TRUE);
    };
    if (m == "SetTextContents") {
      const gchar* with = nullptr;
      // "&s" borrows the string from params without copying it. The conversion to std::string in
      // the call to replace makes the copy that outlives this call.
      g_variant_get(params, "(&s)", &with);
      // An end of -1 is sent in place of a counted length, so the request does not depend on how
      // long the text was in this picture.
      return replace(0, -1, with);
    }
    if (m == "InsertText") {
      gint32 at = 0, length = 0;
      const gchar* with = nullptr;
      g_variant_get(params, "(i&si)", &at, &with, &length);
      // An insertion replaces an empty range. Inserting "abc" at 3 with length 2 requests start 3,
      // end 3 and the text "ab".
      return replace(at, at, characterSpan(with, 0, length));
    }
    if (m == "DeleteText") {
      gint32 start = 0, end = 0;
      g_variant_get(params, "(ii)", &start, &end);
      // A deletion is the same request with an empty replacement.
      return replace(start, end, "");
    }
    // The window's clipboard is not the bridge's to use (and a password never reaches it).
    if (m == "CopyText") return g_variant_new("()");
    if (m == "CutText" || m == "PasteText") return g_variant_new("(b)", FALSE);
    return nullptr;
  }

  // The reply's full element type is spelled out because the array is empty and the type cannot be
  // inferred from an item.
  static void items(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                    GDBusMethodInvocation* invocation, gpointer) {
    // Nothing is cached ahead: clients ask each object.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@a((so)(so)(so)iiassusau))",
                                  g_variant_new_array(G_VARIANT_TYPE("((so)(so)(so)iiassusau)"), nullptr, 0)));
  }
};

// A description that fails to parse leaves interfaces_ null. The error is not reported here; it
// shows when the register functions return 0.
Objects::Objects(std::string applicationName, std::function<void(Request)> requests)
    : applicationName_(std::move(applicationName)),
      requests_(std::move(requests)),
      interfaces_(g_dbus_node_info_new_for_xml(kIntrospection, nullptr)) {}

Objects::~Objects() {
  if (interfaces_) g_dbus_node_info_unref(interfaces_);
}

// The connection must be one to a message bus, since a peer-to-peer connection has no unique name
// to copy. No reference is taken, so the caller keeps the connection alive while it is in use
// here.
void Objects::setConnection(GDBusConnection* bus) {
  const std::lock_guard lock(mutex_);
  bus_ = bus;
  me_ = g_dbus_connection_get_unique_name(bus);
}

// Returns the registration id, or 0 on failure. GDBus keeps the plain this pointer, so the subtree
// must be unregistered before this object is destroyed. Calls arrive in the thread-default main
// context of the thread that registers.
unsigned Objects::registerSubtree(GDBusConnection* bus) {
  if (!interfaces_) return 0;
  static const GDBusSubtreeVTable vtable{&Callbacks::enumerate, &Callbacks::introspect, &Callbacks::dispatch, {}};
  return g_dbus_connection_register_subtree(
      bus, kPathPrefix, &vtable, G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, this, nullptr, nullptr);
}

// The cache lives outside the accessible subtree and so needs a registration of its own, with the
// same rules on lifetime and thread. It handles methods only, so the property handlers stay null.
unsigned Objects::registerCache(GDBusConnection* bus) {
  if (!interfaces_) return 0;
  static const GDBusInterfaceVTable vtable{&Callbacks::items, nullptr, nullptr, {}};
  return g_dbus_connection_register_object(bus, "/org/a11y/atspi/cache",
                                           g_dbus_node_info_lookup_interface(interfaces_, kCache), &vtable, this,
                                           nullptr, nullptr);
}

// The mutex does not cover these two strings, and parentOf reads them without it, so call this on
// the thread that serves the calls.
void Objects::setDesktop(const std::string& name, const std::string& path) {
  desktopName_ = name;
  desktopPath_ = path;
}

// The callback runs at once on the calling thread; getting the request to the window's loop is its
// task. With no callback the request is dropped.
void Objects::request(Request r) const {
  if (requests_) requests_(std::move(r));
}

// The lock covers just the copying of the pointer. The picture is const, so it can be read
// afterwards without the lock.
std::shared_ptr<const Picture> Objects::current() const {
  const std::lock_guard lock(mutex_);
  return picture_;
}

// The new picture is stored before the signals go out, so a reader that reacts to an event by
// asking back finds the new state. The lock is released first, so GDBus is not called with the
// mutex held.
void Objects::publish(std::shared_ptr<const Picture> picture, const std::vector<Change>& changes) {
  {
    const std::lock_guard lock(mutex_);
    picture_ = std::move(picture);
  }
  for (const Change& c : changes) emit(c);
}

// Maps a change to the event's interface, member, detail string and two integers, whose meaning
// depends on the kind. Until setConnection has run, changes are dropped; a reader learns of them
// by asking for the current picture.
void Objects::emit(const Change& c) const {
  if (!bus_) return;
  const char* iface = "org.a11y.atspi.Event.Object";
  const char* member = nullptr;
  const char* detail = "";
  gint32 one = 0, two = 0;
  GVariant* data = nullptr;
  switch (c.kind) {
    case Change::Kind::ChildAdded:
    case Change::Kind::ChildRemoved:
      member = "ChildrenChanged";
      detail = c.kind == Change::Kind::ChildAdded ? "add" : "remove";
      one = c.index;
      // For a removal this reference may name a path that the stored picture no longer resolves;
      // it still tells the reader which child went.
      data = Callbacks::referenceOf(*this, c.child);
      break;
    case Change::Kind::NameChanged:
      member = "PropertyChange";
      detail = "accessible-name";
      data = g_variant_new_string(c.text.c_str());
      break;
    case Change::Kind::StateChanged:
      member = "StateChanged";
      detail = stateName(c.state);
      one = c.on ? 1 : 0;
      break;
    case Change::Kind::Focus:
      iface = "org.a11y.atspi.Event.Focus";
      member = "Focus";
      break;
    case Change::Kind::TextInserted:
    case Change::Kind::TextRemoved:
      member = "TextChanged";
      detail = c.kind == Change::Kind::TextInserted ? "insert" : "delete";
      one = c.offset;
      // Counted in characters to match the offsets that the Text interface uses, so removing "abc"
      // at 4 sends 4 and 3.
      two = characterCount(c.text);
      data = g_variant_new_string(c.text.c_str());
      break;
    case Change::Kind::CaretMoved:
      member = "TextCaretMoved";
      one = c.offset;
      break;
    case Change::Kind::ValueChanged:
      member = "PropertyChange";
      detail = "accessible-value";
      break;
    case Change::Kind::AttributesChanged: member = "AttributesChanged"; break;
    case Change::Kind::Announcement:
      member = "Announcement";
      one = 1;  // polite
      data = g_variant_new_string(c.text.c_str());
      break;
  }
  // Kinds without data still need something in the variant slot, and g_variant_new does not accept
  // null there.
  if (!data) data = g_variant_new_int32(0);
  const std::string path = pathOf(c.source);
  GVariant* body = g_variant_new("(siiv(so))", detail, one, two, data, me_.c_str(), kRootPath);
  // Broadcast from the path of the node concerned, with no destination. The floating body is
  // consumed here, so the signals below cannot reuse it.
  g_dbus_connection_emit_signal(bus_, nullptr, path.c_str(), iface, member, body, nullptr);
  // Readers without the announcement speak a notification that shows.
  if (c.kind == Change::Kind::Announcement) {
    g_dbus_connection_emit_signal(
        bus_, nullptr, path.c_str(), "org.a11y.atspi.Event.Object", "StateChanged",
        g_variant_new("(siiv(so))", "showing", 1, 0, g_variant_new_int32(0), me_.c_str(), kRootPath), nullptr);
  }
  // The frame's activation is the window's own event too.
  if (c.kind == Change::Kind::StateChanged && c.state == State::Active && c.source == kFrameId) {
    // The same path serves as source, but the interface is the window one and the detail is empty:
    // the member name alone tells activation from deactivation.
    g_dbus_connection_emit_signal(
        bus_, nullptr, path.c_str(), "org.a11y.atspi.Event.Window", c.on ? "Activate" : "Deactivate",
        g_variant_new("(siiv(so))", "", 0, 0, g_variant_new_int32(0), me_.c_str(), kRootPath), nullptr);
  }
}

}  // namespace talvora::ui::accessibility
