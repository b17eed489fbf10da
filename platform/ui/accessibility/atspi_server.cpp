/*
 * Answers screen reader calls and property reads over D-Bus from a read-only snapshot of the
 * window's accessibles. GDBus comes in through the subtree's vtable, and get, set and call each
 * take the current snapshot, turn the object path into a Target and work from that pair. Reads and
 * method calls then go through a table keyed by interface and member, whose handler builds the
 * reply. What would change the window is handed to the request callback instead, so a positive
 * reply means the request was passed on, not that it took effect. The mutex guards the swap of
 * snapshots, and a call under way keeps its own alive through a shared_ptr. The connection's name
 * has to be set before calls are served, since replies carry it in their references.
 */
#include "platform/ui/accessibility/atspi_server.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

#include "platform/ui/accessibility/atspi_interfaces.hpp"
#include "platform/ui/accessibility/atspi_paths.hpp"
#include "platform/ui/accessibility/characters.hpp"

namespace talvora::ui::accessibility {

// The inverse of targetOf: id 7 becomes "/org/a11y/atspi/accessible/7", which targetOf reads back
// as 7.
std::string pathOf(int id) { return std::string(kPathPrefix) + "/" + std::to_string(id); }

// Returns a floating reference, which the container or reply it is put into takes over.
GVariant* referenceTo(const std::string& busName, int id) {
  // The string made by pathOf lives until the end of this statement, and g_variant_new copies it
  // before then.
  return g_variant_new("(so)", busName.c_str(), id ? pathOf(id).c_str() : kRootPath);
}

namespace {

// These names serve both as keys of the member tables and for looking up interfaces in the
// introspection data, so they must match that XML exactly.
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kEditableText = "org.a11y.atspi.EditableText";
constexpr const char* kValue = "org.a11y.atspi.Value";
constexpr const char* kCache = "org.a11y.atspi.Cache";

// The node an object path names: the application (root), the frame or a node; else nothing.
struct Target {
  // When this is set, node stays null. Handlers served on On::Any have to test it before they
  // touch node.
  bool application = false;
  const Accessible* node = nullptr;
  // False also for a well-formed path whose id is not in the snapshot, as node is then null.
  explicit operator bool() const { return application || node; }
};

// The result points into the snapshot, so the caller must hold the snapshot for as long as it uses
// the Target.
Target targetOf(const Snapshot* snapshot, const gchar* path) {
  const std::size_t prefix = std::strlen(kPathPrefix);
  // The slash is tested apart from the prefix so that a longer name that merely starts the same
  // way is not taken for one of ours. The bare prefix names nothing either.
  if (!path || std::strncmp(path, kPathPrefix, prefix) != 0 || path[prefix] != '/') return {};
  const char* rest = path + prefix + 1;
  // Tested before the snapshot, so the application can answer even when nothing has been published
  // yet.
  if (std::strcmp(rest, "root") == 0) return {.application = true};
  if (!snapshot || !*rest) return {};
  char* end = nullptr;
  const long id = std::strtol(rest, &end, 10);
  // Rejects trailing characters ("12x"), zero, negatives and anything above 1073741824, so the
  // cast to int below cannot lose bits. A number too long for strtol comes back as LONG_MAX and
  // fails the same test.
  if (*end || id <= 0 || id > 1 << 30) return {};
  return {.node = snapshot->find(static_cast<int>(id))};
}

// Needs a Target that is true: without the application flag, node is dereferenced unchecked.
// Introspection and GetInterfaces both use this list, so they agree for a given snapshot.
std::vector<const char*> interfacesOf(const Target& t) {
  if (t.application) return {kAccessible, kApplication};
  std::vector<const char*> out{kAccessible, kComponent};
  if (t.node->action) out.push_back(kAction);
  if (t.node->text) out.push_back(kText);
  // A node flagged editable but holding no text does not get this interface, since the handlers
  // behind it work on the text.
  if (t.node->text && t.node->editable) out.push_back(kEditableText);
  if (t.node->value) out.push_back(kValue);
  return out;
}

// With no children to infer it from, the element type has to be given for the empty array to be
// a{ss}.
GVariant* emptyAttributes() { return g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0); }

GVariant* attributes(const Accessible& a) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{ss}"));
  for (const auto& [key, value] : attributesOf(a)) g_variant_builder_add(&b, "{ss}", key.c_str(), value.c_str());
  return g_variant_builder_end(&b);
}

// The node's box in the coordinates asked for: 0 the screen, 1 the window, 2 its parent.
Rect extents(const Snapshot& p, const Accessible& a, guint32 coords) {
  // Bounds are kept in window coordinates, so the screen box adds the window's origin: left 10
  // with the origin at 100 gives 110.
  if (coords == 0) return a.bounds.translate(p.origin);
  // With the parent's left at 40, a node's left of 55 becomes 15.
  if (coords == 2 && a.parent) {
    if (const Accessible* parent = p.find(a.parent))
      return a.bounds.translate({-parent->bounds.left, -parent->bounds.top});
  }
  // Also the answer for a node without a parent, a parent the snapshot lacks, and any other coords
  // value.
  return a.bounds;
}

// Undoes what extents does, for a point: relative to a parent whose left is 40, x 15 becomes 55 in
// the window. The cases must stay in step with extents, or hit tests and reported boxes would
// disagree.
Offset toWindow(const Snapshot& p, const Accessible& a, gint32 x, gint32 y, guint32 coords) {
  Offset o{static_cast<float>(x), static_cast<float>(y)};
  if (coords == 0) return {o.x - p.origin.x, o.y - p.origin.y};
  if (coords == 2 && a.parent) {
    if (const Accessible* parent = p.find(a.parent)) return {o.x + parent->bounds.left, o.y + parent->bounds.top};
  }
  return o;
}

// The deepest accessible at a window point within a (a itself when no child is there).
const Accessible* deepestAt(const Snapshot& p, const Accessible& a, Offset at) {
  // Tested before the children, so a child that sticks out of its parent's box is not found at the
  // part outside.
  if (!a.bounds.contains(at)) return nullptr;
  // Goes from the last child to the first, so where siblings overlap the later one wins.
  for (auto it = a.children.rbegin(); it != a.children.rend(); ++it) {
    if (const Accessible* child = p.find(*it))
      if (const Accessible* found = deepestAt(p, *child, at)) return found;
  }
  // Reached when the point is in this box but in no child's; ids the snapshot lacks were skipped
  // above.
  return &a;
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
int roundi(float v) { return static_cast<int>(std::lround(v)); }

// One call of a member on the object a path names.
struct Call {
  // The members are borrowed from the entry point's locals, so a Call must not be kept after the
  // handler returns.
  AtspiServer& server;
  const Snapshot* snapshot;  // null before the first
  const Target& target;
  // The method's argument tuple. It is null for a property read, so a property handler must not
  // unpack it.
  GVariant* params;
};
using Handler = GVariant* (*)(const Call&);

// Which objects an interface is served on (each answers what it holds, see interfacesOf).
enum class On { Any, Node, TextNode, ValueNode };

// This is what lets handlers dereference without checks: Node promises a node, TextNode its text
// and ValueNode its value. A node is found only in a snapshot, so for these three the snapshot is
// there too.
bool servedOn(On on, const Target& t) {
  switch (on) {
    case On::Any: return true;
    case On::Node: return t.node != nullptr;
    case On::TextNode: return t.node && t.node->text;
    case On::ValueNode: return t.node && t.node->value;
  }
  // Reached only by a value outside the enum.
  return false;
}

struct Member {
  // Must be at least as strict as what the handler dereferences.
  On on;
  Handler handler;
};
// {interface, member} to what answers it.
using MemberTable = std::map<std::pair<std::string_view, std::string_view>, Member>;

// Null means either that the member is unknown or that this target does not serve it. The callers
// turn it into a D-Bus error, so a handler must return a value even when it refuses.
GVariant* answer(const MemberTable& table, const gchar* iface, const gchar* member, const Call& call) {
  // The C strings become string views, so the keys compare by content and not by address.
  const auto it = table.find({iface, member});
  if (it == table.end() || !servedOn(it->second.on, call.target)) return nullptr;
  return it->second.handler(call);
}

}  // namespace

// Nested in the server so that these static functions can reach its private members. GDBus takes
// plain function pointers, so the server itself arrives as the data pointer.
struct AtspiServer::MemberHandlers {
  // The cast holds because both registrations pass this as their data, and dispatch hands the same
  // pointer on.
  static AtspiServer& self(gpointer data) { return *static_cast<AtspiServer*>(data); }

  // Lists only the root. The frame and the nodes are still reachable, through the flag given in
  // registerSubtree.
  static gchar** enumerate(GDBusConnection*, const gchar*, const gchar*, gpointer) {
    // The second slot stays null and ends the list. GDBus frees the array and its strings, hence
    // the copy of the literal.
    gchar** nodes = g_new0(gchar*, 2);
    nodes[0] = g_strdup("root");
    return nodes;
  }

  static GDBusInterfaceInfo** introspect(GDBusConnection*, const gchar*, const gchar* path, const gchar* node,
                                         gpointer data) {
    AtspiServer& o = self(data);
    // Held in a local until the end, because the Target below points into it.
    const auto snapshot = o.current();
    // GDBus passes a null node when it asks about the subtree's own path. That is the bare prefix,
    // which targetOf resolves to nothing.
    const std::string full = node ? std::string(kPathPrefix) + "/" + node : std::string(path);
    const Target t = targetOf(snapshot.get(), full.c_str());
    if (!t) return nullptr;
    const std::vector<const char*> names = interfacesOf(t);
    // One extra zeroed slot ends the list. GDBus takes over the array and a reference to each
    // entry, which is why the entries are referenced below; each name from interfacesOf must
    // therefore exist in the introspection data.
    GDBusInterfaceInfo** out = g_new0(GDBusInterfaceInfo*, names.size() + 1);
    for (std::size_t i = 0; i < names.size(); ++i)
      out[i] = g_dbus_interface_info_ref(g_dbus_node_info_lookup_interface(o.interfaces_, names[i]));
    return out;
  }

  // One vtable does for every object and interface here: the choice by path and member is made
  // later, in call, get and set. What is stored in userData becomes their data argument.
  static const GDBusInterfaceVTable* dispatch(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                              gpointer* userData, gpointer data) {
    static const GDBusInterfaceVTable vtable{&MemberHandlers::call, &MemberHandlers::get, &MemberHandlers::set, {}};
    *userData = data;
    return &vtable;
  }

  static GVariant* referenceOf(const AtspiServer& o, int id) { return referenceTo(o.me_, id); }
  // An application without a desktop yet answers with the null reference, which is a valid reply
  // and not an error.
  static GVariant* parentOf(const AtspiServer& o, const Target& t) {
    if (t.application) {
      if (o.desktopName_.empty()) return g_variant_new("(so)", "", kNullPath);
      return g_variant_new("(so)", o.desktopName_.c_str(), o.desktopPath_.c_str());
    }
    // A parent of 0 turns into the root path in referenceTo, so a top node names the application
    // as its parent.
    return referenceOf(o, t.node->parent);
  }

  // Child count, child list and child by index all come from here, so they agree with each other
  // within one snapshot.
  static std::vector<int> childrenOf(const Snapshot* p, const Target& t) {
    // The application's single child is the frame, and it has none until a snapshot is published.
    if (t.application) return p ? std::vector<int>{kFrameId} : std::vector<int>{};
    return t.node->children;
  }

  // The properties, by {interface, name}.
  static const MemberTable& properties() {
    // Built on the first read and kept. The lambdas capture nothing, which is what lets them
    // convert to the plain pointer type Handler.
    static const MemberTable table{
        {{kAccessible, "Name"},
         {On::Any,
          [](const Call& c) {
            return g_variant_new_string(c.target.application ? c.server.applicationName_.c_str()
                                                             : c.target.node->name.c_str());
          }}},
        {{kAccessible, "Description"}, {On::Any, [](const Call&) { return g_variant_new_string(""); }}},
        {{kAccessible, "Parent"}, {On::Any, [](const Call& c) { return parentOf(c.server, c.target); }}},
        {{kAccessible, "ChildCount"},
         {On::Any,
          [](const Call& c) {
            // A property is a bare value, whereas a method's reply is a tuple; handlers cannot be
            // moved between the two tables unchanged.
            return g_variant_new_int32(static_cast<gint32>(childrenOf(c.snapshot, c.target).size()));
          }}},
        {{kAccessible, "Locale"}, {On::Any, [](const Call&) { return g_variant_new_string(""); }}},
        {{kAccessible, "AccessibleId"},
         {On::Any,
          [](const Call& c) {
            return g_variant_new_string(c.target.application ? "" : c.target.node->accessibleId.c_str());
          }}},
        {{kApplication, "ToolkitName"}, {On::Any, [](const Call&) { return g_variant_new_string("Talvora"); }}},
        {{kApplication, "Version"}, {On::Any, [](const Call&) { return g_variant_new_string("1.0"); }}},
        {{kApplication, "AtspiVersion"}, {On::Any, [](const Call&) { return g_variant_new_string("2.1"); }}},
        {{kApplication, "Id"}, {On::Any, [](const Call& c) { return g_variant_new_int32(c.server.applicationId_); }}},
        {{kAction, "NActions"},
         {On::Node, [](const Call& c) { return g_variant_new_int32(c.target.node->action ? 1 : 0); }}},
        {{kText, "CharacterCount"},
         {On::TextNode, [](const Call& c) { return g_variant_new_int32(characterCount(c.target.node->text->text)); }}},
        {{kText, "CaretOffset"},
         {On::TextNode, [](const Call& c) { return g_variant_new_int32(c.target.node->text->selectionEnd); }}},
        {{kValue, "MinimumValue"},
         {On::ValueNode, [](const Call& c) { return g_variant_new_double(c.target.node->value->min); }}},
        {{kValue, "MaximumValue"},
         {On::ValueNode, [](const Call& c) { return g_variant_new_double(c.target.node->value->max); }}},
        {{kValue, "MinimumIncrement"},
         {On::ValueNode,
          [](const Call& c) {
            const ProgressInfo& v = *c.target.node->value;
            // A hundredth of the range: from 0 to 50 the step is 0.5.
            return g_variant_new_double((v.max - v.min) / 100);
          }}},
        {{kValue, "CurrentValue"},
         {On::ValueNode,
          [](const Call& c) {
            const ProgressInfo& v = *c.target.node->value;
            // A value with no current amount is reported at its minimum.
            return g_variant_new_double(v.current.value_or(v.min));
          }}},
        {{kValue, "Text"}, {On::ValueNode, [](const Call&) { return g_variant_new_string(""); }}},
    };
    return table;
  }

  // GDBus expects either a value or null with error set, so both failing paths fill it in.
  static GVariant* get(GDBusConnection*, const gchar*, const gchar* path, const gchar* iface, const gchar* name,
                       GError** error, gpointer data) {
    AtspiServer& o = self(data);
    const auto snapshot = o.current();
    const Target t = targetOf(snapshot.get(), path);
    if (!t) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "no such accessible");
      return nullptr;
    }
    // The braces build a Call with null params for this one read.
    if (GVariant* value = answer(properties(), iface, name, {o, snapshot.get(), t, nullptr})) return value;
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
    return nullptr;
  }

  // Bypasses the property table, as only two properties can be written: the application's Id and
  // the current value of a settable node.
  static gboolean set(GDBusConnection*, const gchar*, const gchar* path, const gchar* iface, const gchar* name,
                      GVariant* value, GError** error, gpointer data) {
    AtspiServer& o = self(data);
    const auto snapshot = o.current();
    const Target t = targetOf(snapshot.get(), path);
    const std::pair<std::string_view, std::string_view> what{iface, name};
    if (t.application && what == std::pair<std::string_view, std::string_view>{kApplication, "Id"}) {
      // Only kept, to be given back when Id is read.
      o.applicationId_ = g_variant_get_int32(value);
      return TRUE;
    }
    // The window takes the value on its loop; the next snapshot shows what it made of it.
    if (t.node && t.node->value && what == std::pair<std::string_view, std::string_view>{kValue, "CurrentValue"}) {
      // A node that is not settable falls through to the read-only error, as does any other
      // property or path.
      if (t.node->settable) {
        o.request({.kind = Request::Kind::SetValue, .id = t.node->id, .value = g_variant_get_double(value)});
        return TRUE;
      }
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "read-only");
    return FALSE;
  }

  // Each invocation must be answered exactly once, since either return function takes it over.
  // Hence the early return after the error.
  static void call(GDBusConnection*, const gchar*, const gchar* path, const gchar* iface, const gchar* method,
                   GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    AtspiServer& o = self(data);
    const auto snapshot = o.current();
    const Target t = targetOf(snapshot.get(), path);
    // A null reply has two causes, an unknown path or an unserved member; t tells them apart
    // below, where the error code is chosen.
    GVariant* reply = t ? answer(methods(), iface, method, {o, snapshot.get(), t, params}) : nullptr;
    if (!reply) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                            t ? G_DBUS_ERROR_UNKNOWN_METHOD : G_DBUS_ERROR_UNKNOWN_OBJECT,
                                            "%s.%s is not served here", iface, method);
      return;
    }
    g_dbus_method_invocation_return_value(invocation, reply);
  }

  // The methods, by {interface, name}.
  static const MemberTable& methods() {
    static const MemberTable table = [] {
      MemberTable t;
      // The views stored as keys point at the names passed in, so these must be literals or
      // otherwise live as long as the table. A repeated name would keep its first handler, as
      // emplace does not overwrite.
      auto add = [&t](const char* iface, On on, std::initializer_list<std::pair<const char*, Handler>> members) {
        for (const auto& [name, handler] : members)
          t.emplace(std::pair<std::string_view, std::string_view>{iface, name}, Member{on, handler});
      };
      // Served on the application as well, so each of these handlers must cope with a null node.
      add(kAccessible, On::Any,
          {{"GetChildAtIndex", &childAtIndex},
           {"GetChildren", &children},
           {"GetIndexInParent", &indexInParent},
           {"GetRelationSet", [](const Call& c) { return g_variant_new("(@a(ua(so)))", relations(c)); }},
           {"GetRole", [](const Call& c) { return g_variant_new("(u)", roleOf(c.target)); }},
           {"GetRoleName", [](const Call& c) { return g_variant_new("(s)", roleName(roleOf(c.target))); }},
           {"GetLocalizedRoleName", [](const Call& c) { return g_variant_new("(s)", roleName(roleOf(c.target))); }},
           {"GetState", &stateSet},
           {"GetAttributes",
            [](const Call& c) {
              return g_variant_new("(@a{ss})", c.target.application ? emptyAttributes() : attributes(*c.target.node));
            }},
           {"GetApplication", [](const Call& c) { return g_variant_new("(@(so))", referenceOf(c.server, 0)); }},
           {"GetInterfaces", &interfaceNames}});
      add(kApplication, On::Any, {{"GetLocale", [](const Call&) { return g_variant_new("(s)", ""); }}});
      add(kComponent, On::Node,
          {{"GetExtents", &extentsOf},
           {"GetPosition", &positionOf},
           {"GetSize",
            [](const Call& c) {
              // A size is the same in all three coordinate systems, so the argument is not read.
              const Rect& b = c.target.node->bounds;
              return g_variant_new("(ii)", roundi(b.width()), roundi(b.height()));
            }},
           {"Contains", [](const Call& c) { return g_variant_new("(b)", atPoint(c) != nullptr); }},
           {"GetAccessibleAtPoint", &accessibleAtPoint},
           {"GetLayer",
            [](const Call& c) {
              return g_variant_new(
                  "(u)", static_cast<guint32>(c.target.node->id == kFrameId ? ATSPI_LAYER_WINDOW : ATSPI_LAYER_WIDGET));
            }},
           {"GetMDIZOrder", [](const Call&) { return g_variant_new("(n)", static_cast<gint16>(-1)); }},
           {"GetAlpha", [](const Call&) { return g_variant_new("(d)", 1.0); }},
           {"GrabFocus", &grabFocus}});
      // Served on nodes without an action too: the handlers then answer with an empty list, an
      // empty string or false.
      add(kAction, On::Node,
          {{"GetActions", &actions},
           {"DoAction", &doAction},
           {"GetName", &actionName},
           {"GetLocalizedName", &actionName},
           {"GetDescription",
            [](const Call& c) { return g_variant_new("(s)", isTheAction(c) ? c.target.node->action->c_str() : ""); }},
           {"GetKeyBinding", [](const Call&) { return g_variant_new("(s)", ""); }}});
      add(kText, On::TextNode,
          {{"GetText", &textBetween},
           {"GetTextAtOffset", &textAtOffsetOf},
           {"GetStringAtOffset", &stringAtOffsetOf},
           {"GetCharacterAtOffset", &characterAt},
           {"GetAttributes", &wholeRun},
           {"GetAttributeRun", &wholeRun},
           {"GetDefaultAttributes", &noAttributes},
           {"GetDefaultAttributeSet", &noAttributes},
           {"GetCharacterExtents", &characterExtents},
           {"GetRangeExtents", &rangeExtents},
           {"GetOffsetAtPoint", [](const Call&) { return g_variant_new("(i)", -1); }},
           {"GetNSelections",
            [](const Call& c) {
              const FieldText& f = *c.target.node->text;
              // An empty selection is just the caret: start 4 and end 4 count as none.
              return g_variant_new("(i)", f.selectionStart != f.selectionEnd ? 1 : 0);
            }},
           {"GetSelection",
            [](const Call& c) {
              // The start can lie after the end, and CaretOffset reports the end as it stands.
              // Here the two are put in order, so start 9 and end 4 are returned as (4, 9).
              const FieldText& f = *c.target.node->text;
              return g_variant_new("(ii)", std::min(f.selectionStart, f.selectionEnd),
                                   std::max(f.selectionStart, f.selectionEnd));
            }},
           {"SetCaretOffset", &refused},
           {"AddSelection", &refused},
           {"RemoveSelection", &refused},
           {"SetSelection", &refused}});
      // A text that cannot be edited passes this test as well; replace then answers false.
      add(kEditableText, On::TextNode,
          {{"SetTextContents", &setTextContents},
           {"InsertText", &insertText},
           {"DeleteText", &deleteText},
           // The window's clipboard is not the bridge's to use (and a password never reaches it).
           {"CopyText", [](const Call&) { return g_variant_new("()"); }},
           {"CutText", &refused},
           {"PasteText", &refused}});
      return t;
    }();
    return table;
  }

  // Accessible.
  static std::uint32_t roleOf(const Target& t) { return t.application ? role::Application : t.node->role; }

  static GVariant* childAtIndex(const Call& c) {
    const std::vector<int> kids = childrenOf(c.snapshot, c.target);
    gint32 i = 0;
    g_variant_get(c.params, "(i)", &i);
    // An index outside the list gives the null reference, not an error: with three children, -1
    // and 3 both end here.
    if (i < 0 || i >= static_cast<gint32>(kids.size())) return g_variant_new("((so))", "", kNullPath);
    // The @ takes the reference as a finished value, and the outer parentheses make it the reply's
    // one argument.
    return g_variant_new("(@(so))", referenceOf(c.server, kids[static_cast<std::size_t>(i)]));
  }

  static GVariant* children(const Call& c) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(so)"));
    for (int id : childrenOf(c.snapshot, c.target)) g_variant_builder_add_value(&b, referenceOf(c.server, id));
    // g_variant_new ends and consumes the builder, so it needs no clearing.
    return g_variant_new("(a(so))", &b);
  }

  static GVariant* indexInParent(const Call& c) {
    const Target& t = c.target;
    if (t.application) return g_variant_new("(i)", -1);
    // A node without a parent is the application's child, and the application has one child, so
    // its index is 0.
    if (!t.node->parent) return g_variant_new("(i)", 0);
    const Accessible* parent = c.snapshot->find(t.node->parent);
    // The conditional yields a temporary vector, which the const reference keeps alive to the end
    // of the function. A parent that is not found gives an empty list, and so -1.
    const auto& siblings = parent ? parent->children : std::vector<int>{};
    const auto it = std::find(siblings.begin(), siblings.end(), t.node->id);
    return g_variant_new("(i)", it == siblings.end() ? -1 : static_cast<gint32>(it - siblings.begin()));
  }

  // The protocol carries the states as two 32-bit words, the low one first: with bits 0 and 33
  // set, the reply is [1, 2].
  static GVariant* stateSet(const Call& c) {
    const StateSet s = c.target.application ? 0 : c.target.node->states;
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("au"));
    g_variant_builder_add(&b, "u", static_cast<guint32>(s & 0xFFFFFFFFu));
    g_variant_builder_add(&b, "u", static_cast<guint32>(s >> 32));
    return g_variant_new("(au)", &b);
  }

  static GVariant* interfaceNames(const Call& c) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (const char* name : interfacesOf(c.target)) g_variant_builder_add(&b, "s", name);
    return g_variant_new("(as)", &b);
  }

  // A list's items are its members (node parent of), and each item is a member of its list
  // (node child of): a reader counts them alone, not the list's title row.
  static GVariant* relations(const Call& c) {
    constexpr guint32 kNodeChildOf = ATSPI_RELATION_NODE_CHILD_OF, kNodeParentOf = ATSPI_RELATION_NODE_PARENT_OF;
    const AtspiServer& o = c.server;
    const Snapshot* p = c.snapshot;
    const Target& t = c.target;
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ua(so))"));
    if (t.node && p) {
      std::vector<int> targets;
      guint32 type = 0;
      if (t.node->role == role::List) {
        type = kNodeParentOf;
        // Only children with a position in the set count: for positions 0, 1 and 2, the last two
        // are named.
        for (int id : t.node->children)
          if (const Accessible* child = p->find(id); child && child->positionInSet > 0) targets.push_back(id);
      } else if (t.node->positionInSet > 0) {
        // The role is checked from the item's side too, so a node with a position under some other
        // parent claims no list.
        if (const Accessible* parent = p->find(t.node->parent); parent && parent->role == role::List) {
          type = kNodeChildOf;
          targets.push_back(parent->id);
        }
      }
      // Without targets the relation is left out altogether, and the reply is an empty array.
      if (!targets.empty()) {
        GVariantBuilder to;
        g_variant_builder_init(&to, G_VARIANT_TYPE("a(so)"));
        for (int id : targets) g_variant_builder_add_value(&to, referenceOf(o, id));
        g_variant_builder_add(&b, "(u@a(so))", type, g_variant_builder_end(&to));
      }
    }
    // Returns the bare array; the table's entry wraps it into the reply tuple.
    return g_variant_builder_end(&b);
  }

  // Component.
  static GVariant* extentsOf(const Call& c) {
    guint32 coords = 0;
    g_variant_get(c.params, "(u)", &coords);
    const Rect r = extents(*c.snapshot, *c.target.node, coords);
    // The double parentheses make the box one struct argument. The text interface sends four
    // separate numbers instead, see boxReply.
    return g_variant_new("((iiii))", roundi(r.left), roundi(r.top), roundi(r.width()), roundi(r.height()));
  }

  static GVariant* positionOf(const Call& c) {
    guint32 coords = 0;
    g_variant_get(c.params, "(u)", &coords);
    const Rect r = extents(*c.snapshot, *c.target.node, coords);
    return g_variant_new("(ii)", roundi(r.left), roundi(r.top));
  }

  // Serves both Contains and GetAccessibleAtPoint, which take the same arguments. Null means the
  // point is outside the node's own box, as inside it the node itself is the least that is found.
  static const Accessible* atPoint(const Call& c) {
    gint32 x = 0, y = 0;
    guint32 coords = 0;
    g_variant_get(c.params, "(iiu)", &x, &y, &coords);
    const Accessible& a = *c.target.node;
    return deepestAt(*c.snapshot, a, toWindow(*c.snapshot, a, x, y, coords));
  }

  static GVariant* accessibleAtPoint(const Call& c) {
    const Accessible* found = atPoint(c);
    if (!found) return g_variant_new("((so))", "", kNullPath);
    return g_variant_new("(@(so))", referenceOf(c.server, found->id));
  }

  // The reply says whether the node can take the focus; the window moves it later.
  static GVariant* grabFocus(const Call& c) {
    const Accessible& a = *c.target.node;
    const bool can = (a.states & bit(State::Focusable)) != 0;
    if (can) c.server.request({.kind = Request::Kind::Focus, .id = a.id});
    return g_variant_new("(b)", can);
  }

  // Action: the one action of a node that has it, at index 0.
  static bool isTheAction(const Call& c) {
    // Starts at an index that matches no action.
    gint32 i = -1;
    g_variant_get(c.params, "(i)", &i);
    return c.target.node->action && i == 0;
  }

  static GVariant* actions(const Call& c) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(sss)"));
    // The name is always "click"; the node's own action text goes out as the description, and the
    // last field, the key binding, is empty.
    if (c.target.node->action) g_variant_builder_add(&b, "(sss)", "click", c.target.node->action->c_str(), "");
    return g_variant_new("(a(sss))", &b);
  }

  static GVariant* doAction(const Call& c) {
    const Accessible& a = *c.target.node;
    // The index is checked before the state, and a disabled node gets false without a request.
    const bool enabled = isTheAction(c) && (a.states & bit(State::Enabled));
    if (enabled) c.server.request({.kind = Request::Kind::Click, .id = a.id});
    return g_variant_new("(b)", enabled);
  }

  static GVariant* actionName(const Call& c) { return g_variant_new("(s)", isTheAction(c) ? "click" : ""); }

  // Text.
  static GVariant* textBetween(const Call& c) {
    gint32 start = 0, end = 0;
    g_variant_get(c.params, "(ii)", &start, &end);
    return g_variant_new("(s)", characterSpan(c.target.node->text->text, start, end).c_str());
  }

  // Sends the offsets beside the text, so a reader can ask for the neighbouring unit from where
  // this one ends.
  static GVariant* spanReply(const std::string& text, TextSpan span) {
    return g_variant_new("(sii)", characterSpan(text, span.start, span.end).c_str(), span.start, span.end);
  }

  // The span of the unit around an offset, for the units the protocol's enum names up to
  // its last; past it, the empty span at the end.
  template <class Unit>
  static GVariant* spanAround(const Call& c, Unit last, TextSpan (*find)(std::string_view, int, Unit)) {
    const std::string& text = c.target.node->text->text;
    gint32 at = 0;
    guint32 unit = 0;
    g_variant_get(c.params, "(iu)", &at, &unit);
    // Offsets count characters, not bytes, so the end comes from characterCount and not from the
    // string's size.
    const int count = characterCount(text);
    TextSpan span{count, count};
    // The number comes from the caller, so it is checked before the cast and find sees only units
    // up to last. For a text of 12 characters, a unit past it leaves the span at (12, 12).
    if (unit <= static_cast<guint32>(last)) span = find(text, at, static_cast<Unit>(unit));
    return spanReply(text, span);
  }

  // Unit is deduced from both arguments, so the last enumerator and the finder must belong to the
  // same enum.
  static GVariant* textAtOffsetOf(const Call& c) { return spanAround(c, TextBoundary::LineEnd, &textAtOffset); }

  static GVariant* stringAtOffsetOf(const Call& c) {
    return spanAround(c, TextGranularity::Paragraph, &stringAtOffset);
  }

  static GVariant* characterAt(const Call& c) {
    gint32 at = 0;
    g_variant_get(c.params, "(i)", &at);
    const std::vector<std::string> chars = characters(c.target.node->text->text);
    gint32 cp = 0;
    // An offset before the first or past the last character answers 0.
    if (at >= 0 && at < static_cast<gint32>(chars.size())) {
      const gunichar ch = g_utf8_get_char_validated(chars[static_cast<std::size_t>(at)].c_str(), -1);
      cp = static_cast<gint32>(ch);
    }
    return g_variant_new("(i)", cp);
  }

  // The text is one run without attributes, so the answer spans 0 to its character count whatever
  // offset was asked for.
  static GVariant* wholeRun(const Call& c) {
    return g_variant_new("(@a{ss}ii)", emptyAttributes(), 0, characterCount(c.target.node->text->text));
  }

  static GVariant* noAttributes(const Call&) { return g_variant_new("(@a{ss})", emptyAttributes()); }

  // Gives the box of the whole node, as the snapshot's bounds are per node. Its four numbers are
  // separate arguments, unlike those of extentsOf.
  static GVariant* boxReply(const Call& c, guint32 coords) {
    const Rect r = extents(*c.snapshot, *c.target.node, coords);
    return g_variant_new("(iiii)", roundi(r.left), roundi(r.top), roundi(r.width()), roundi(r.height()));
  }

  static GVariant* characterExtents(const Call& c) {
    gint32 at = 0;
    guint32 coords = 0;
    // The offset is unpacked because the format must match the whole argument tuple; only coords
    // is used.
    g_variant_get(c.params, "(iu)", &at, &coords);
    return boxReply(c, coords);
  }

  static GVariant* rangeExtents(const Call& c) {
    gint32 s = 0, e = 0;
    guint32 coords = 0;
    g_variant_get(c.params, "(iiu)", &s, &e, &coords);
    return boxReply(c, coords);
  }

  // Answers false without making a request, so the caller learns that nothing will happen.
  static GVariant* refused(const Call&) { return g_variant_new("(b)", FALSE); }

  // EditableText: the window makes the change on its loop.
  static GVariant* replace(const Call& c, int start, int end, std::string with) {
    const Accessible& a = *c.target.node;
    // The table lets in any node with text, so this is the check that keeps other fields from
    // being changed.
    if (!a.editable) return g_variant_new("(b)", FALSE);
    // The offsets go on as received. The true below means the request was handed over.
    c.server.request(
        {.kind = Request::Kind::ReplaceText, .id = a.id, .start = start, .end = end, .text = std::move(with)});
    return g_variant_new("(b)", TRUE);
  }

  static GVariant* setTextContents(const Call& c) {
    const gchar* with = nullptr;
    // &s borrows the string from params without copying; replace takes it as a std::string, so the
    // request owns its own copy.
    g_variant_get(c.params, "(&s)", &with);
    // The range from 0 to -1 stands for the whole text.
    return replace(c, 0, -1, with);
  }

  static GVariant* insertText(const Call& c) {
    gint32 at = 0, length = 0;
    const gchar* with = nullptr;
    g_variant_get(c.params, "(i&si)", &at, &with, &length);
    // An insertion is a replacement of the empty range at the offset: at 4, the range is 4 to 4.
    // Of the given text, only the first length characters are used.
    return replace(c, at, at, characterSpan(with, 0, length));
  }

  static GVariant* deleteText(const Call& c) {
    gint32 start = 0, end = 0;
    g_variant_get(c.params, "(ii)", &start, &end);
    // A deletion is a replacement with nothing.
    return replace(c, start, end, "");
  }

  // Answers by itself, without tables or a snapshot, as the cache is one object at a fixed path.
  // The type in the reply's format and that of the array must stay the same.
  static void items(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                    GDBusMethodInvocation* invocation, gpointer) {
    // Nothing is cached ahead: clients ask each object.
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@a((so)(so)(so)iiassusau))",
                                  g_variant_new_array(G_VARIANT_TYPE("((so)(so)(so)iiassusau)"), nullptr, 0)));
  }
};

// No error is asked for when the XML is parsed: a failure leaves interfaces_ null, and both
// registrations then return 0.
AtspiServer::AtspiServer(std::string applicationName, std::function<void(Request)> requests)
    : applicationName_(std::move(applicationName)),
      requests_(std::move(requests)),
      interfaces_(g_dbus_node_info_new_for_xml(kIntrospection, nullptr)) {}

// Does not undo the registrations. They hold a plain pointer to this server, so their owner must
// unregister them first.
AtspiServer::~AtspiServer() {
  if (interfaces_) g_dbus_node_info_unref(interfaces_);
}

void AtspiServer::setConnection(GDBusConnection* bus) {
  const std::lock_guard lock(mutex_);
  // No reference is taken, so the caller must keep the connection alive while the server uses it.
  bus_ = bus;
  // The name by which clients reach these objects; it goes into the references that replies carry.
  // Only a message bus connection has one.
  me_ = g_dbus_connection_get_unique_name(bus);
}

unsigned AtspiServer::registerSubtree(GDBusConnection* bus) {
  // Zero is also what GDBus returns on failure, so the caller has a single value to test.
  if (!interfaces_) return 0;
  static const GDBusSubtreeVTable vtable{
      &MemberHandlers::enumerate, &MemberHandlers::introspect, &MemberHandlers::dispatch, {}};
  // The flag is needed because enumerate names only the root: without it, calls on the frame and
  // the nodes would not be dispatched. No error is collected and no free function given, as the
  // server stays the caller's.
  return g_dbus_connection_register_subtree(
      bus, kPathPrefix, &vtable, G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES, this, nullptr, nullptr);
}

// The cache lies outside the accessibles' prefix, so the subtree does not cover it and it needs
// its own registration and its own id.
unsigned AtspiServer::registerCache(GDBusConnection* bus) {
  if (!interfaces_) return 0;
  static const GDBusInterfaceVTable vtable{&MemberHandlers::items, nullptr, nullptr, {}};
  return g_dbus_connection_register_object(bus, "/org/a11y/atspi/cache",
                                           g_dbus_node_info_lookup_interface(interfaces_, kCache), &vtable, this,
                                           nullptr, nullptr);
}

// An empty name counts as no desktop in parentOf, whatever the path is.
void AtspiServer::setDesktop(const std::string& name, const std::string& path) {
  desktopName_ = name;
  desktopPath_ = path;
}

void AtspiServer::request(Request r) const {
  // Without a callback the request is dropped, though the handler's reply is the same. The
  // callback runs on the thread that serves the call.
  if (requests_) requests_(std::move(r));
}

// Copies the pointer under the lock and lets go at once, so handlers run without it. An entry
// point calls this once, which keeps one answer from mixing two snapshots.
std::shared_ptr<const Snapshot> AtspiServer::current() const {
  const std::lock_guard lock(mutex_);
  return snapshot_;
}

// Calls that already took the previous snapshot finish with it; the next ones see the new one.
void AtspiServer::publish(std::shared_ptr<const Snapshot> snapshot) {
  const std::lock_guard lock(mutex_);
  snapshot_ = std::move(snapshot);
}

void AtspiServer::send(const std::vector<Change>& changes) const {
  for (const Change& c : changes) emit(c);
}

}  // namespace talvora::ui::accessibility
