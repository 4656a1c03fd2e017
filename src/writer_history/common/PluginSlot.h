/* Filling a plug-in record's generic slot with an operation that the
 * driver can call with the slot's own signature.
 *
 * A plug-in's operations take its private record types (its history, its
 * instance record), while the driver calls every slot with the opaque
 * handle types it knows (void * for the history, its own view of an
 * instance record). Calling a function through a pointer of another
 * function type is undefined, so a slot never holds the operation itself:
 * it holds an adapter of exactly the type the driver calls through, which
 * converts each handle back to the plug-in's type and calls the operation.
 * The adapter is a plain forwarding call that the compiler inlines.
 *
 * A plug-in names how its private types appear to the driver with a map:
 *
 *   template <typename T> struct MyHandles { using type = T; };
 *   template <> struct MyHandles<MyHistory *> { using type = void *; };
 *
 * and fills a slot with pluginSlot<MyHandles, MyPlugin_operation, SlotType>().
 */
#ifndef writer_history_common_PluginSlot_h
#define writer_history_common_PluginSlot_h

#ifndef __cplusplus
#error "writer_history/common/PluginSlot.h is C++ only: a helper of the library's own code"
#endif

#include <type_traits>

namespace zeph::writer_history::detail {

/* Turns a value of the driver's handle type back into the plug-in's:
 * handles are pointers to records the plug-in made itself. */
template <typename To, typename From>
inline To slotHandle(From value) noexcept
{
    if constexpr (std::is_same_v<To, From>) {
        return value;
    } else if constexpr (std::is_convertible_v<From, To> || std::is_same_v<std::remove_cv_t<From>, void *> ||
                         std::is_same_v<std::remove_cv_t<From>, const void *>) {
        return static_cast<To>(value);
    } else {
        static_assert(std::is_pointer_v<To> && std::is_pointer_v<From>, "a slot converts only handle pointers");
        return reinterpret_cast<To>(value);
    }
}

template <template <typename> class Handles, auto Operation, typename Function = decltype(Operation)>
struct PluginSlotAdapter;

template <template <typename> class Handles, auto Operation, typename Result, typename... Args>
struct PluginSlotAdapter<Handles, Operation, Result (*)(Args...) noexcept> {
    /* The signature the driver calls the slot with. */
    static Result call(typename Handles<Args>::type... args) noexcept { return Operation(slotHandle<Args>(args)...); }
};

template <template <typename> class Handles, auto Operation, typename Result, typename... Args>
struct PluginSlotAdapter<Handles, Operation, Result (*)(Args...)> {
    static Result call(typename Handles<Args>::type... args) { return Operation(slotHandle<Args>(args)...); }
};

/* The adapter of Operation, stored in a slot of type Slot (the record's
 * generic slot type): the caller converts it back to the driver's
 * signature before calling, which is the adapter's own type. */
template <template <typename> class Handles, auto Operation, typename Slot>
inline Slot pluginSlot() noexcept
{
    return reinterpret_cast<Slot>(reinterpret_cast<void (*)(void)>(&PluginSlotAdapter<Handles, Operation>::call));
}

} // namespace zeph::writer_history::detail

#endif /* writer_history_common_PluginSlot_h */
