// A float32 array argument that costs nothing to take when it already is one.
//
// pybind11's own caster for `array_t<float>` sends every argument through
// NumPy's general conversion and default-constructs an empty array first;
// for a one-quartic call those two steps were most of its time. An exact
// `numpy.ndarray` of native float32 that is aligned and C-contiguous is taken
// as it is, by reference; anything else goes through that same caster, so
// conversions, failures and the TypeError's text are those of a plain
// `array_t<float>` argument.
//
// One more is taken by reference: an exact, aligned, C-contiguous
// `numpy.ndarray` of native float64 whose values all round to float32
// quietly (see narrows_quietly). The solver rounds it as it goes, to the
// values NumPy's cast gives; that cast, on one thread and into a new array,
// took about three quarters of a float64 call's time. An array with a value
// that could make the cast warn or raise goes through the general caster,
// so warnings and errors are NumPy's own.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <utility>

#include "solver/narrow_doubles.h"

namespace tarvex {

class Float32Argument {
public:
    Float32Argument() = default;
    explicit Float32Argument(pybind11::object array, bool doubles = false)
        : array_(std::move(array)), doubles_(doubles) {}

    pybind11::ssize_t ndim() const { return proxy()->nd; }
    pybind11::ssize_t size() const {
        pybind11::ssize_t size = 1;
        for (int i = 0; i < proxy()->nd; ++i) size *= proxy()->dimensions[i];
        return size;
    }
    // Whether the array is the caller's float64 one (see above); data() then
    // points to doubles.
    bool holds_doubles() const { return doubles_; }
    const void* data() const { return proxy()->data; }
    // Judged by the address itself: the solver's reads must be aligned,
    // whatever NumPy's flag says.
    bool aligned_c_contiguous() const {
        const bool aligned = reinterpret_cast<std::uintptr_t>(data()) % alignof(float) == 0;
        return aligned && (proxy()->flags & pybind11::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_);
    }
    const pybind11::object& object() const { return array_; }

    // Whether `src` can be read in place as it is: an exact ndarray of
    // native float32, aligned and C-contiguous.
    static bool is_plain(pybind11::handle src) {
        return is_plain_of<float>(src, pybind11::detail::npy_api::NPY_FLOAT_);
    }

    // The same for float64, which narrows_quietly can read.
    static bool is_plain_double(pybind11::handle src) {
        return is_plain_of<double>(src, pybind11::detail::npy_api::NPY_DOUBLE_);
    }

    // Whether NumPy's cast of `src`, a plain float64 array, would report
    // nothing: then it need not be cast at all.
    static bool casts_quietly(pybind11::handle src) {
        const Float32Argument array(pybind11::reinterpret_borrow<pybind11::object>(src));
        const pybind11::ssize_t size = array.size();
        const auto* in = static_cast<const double*>(array.data());
        // Other Python threads may run while a long array is read, as during
        // NumPy's own cast; for a short one the handover would cost more.
        if (size < narrow_parallel_from) return tarvex::narrows_quietly(size, in);
        pybind11::gil_scoped_release release;
        return tarvex::narrows_quietly(size, in);
    }

private:
    template <typename T>
    static bool is_plain_of(pybind11::handle src, int type_num) {
        const auto& api = pybind11::detail::npy_api::get();
        if (Py_TYPE(src.ptr()) != api.PyArray_Type_) return false;
        const auto* array = pybind11::detail::array_proxy(src.ptr());
        const auto* descr = pybind11::detail::array_descriptor_proxy(array->descr);
        constexpr char native = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? '>' : '<';
        constexpr int wanted = pybind11::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_ |
                               pybind11::detail::npy_api::NPY_ARRAY_ALIGNED_;
        return descr->type_num == type_num &&
               (descr->byteorder == '=' || descr->byteorder == native) &&
               (array->flags & wanted) == wanted &&
               reinterpret_cast<std::uintptr_t>(array->data) % alignof(T) == 0;
    }

    const pybind11::detail::PyArray_Proxy* proxy() const {
        return pybind11::detail::array_proxy(array_.ptr());
    }
    pybind11::object array_;  // null until loaded: no empty array is made per call
    bool doubles_ = false;
};

// An argument taken as a float32 array would be, with the same failures and
// warnings, but never read: a quiet plain float64 array is kept as it is,
// uncast.
class UnreadArgument {
public:
    UnreadArgument() = default;
    explicit UnreadArgument(pybind11::object array) : array_(std::move(array)) {}
    const pybind11::object& object() const { return array_; }

private:
    pybind11::object array_;
};

}  // namespace tarvex

namespace pybind11 {
namespace detail {

template <>
struct type_caster<tarvex::Float32Argument> {
    // The same name as `array_t<float>`'s, so signatures and error texts read alike.
    PYBIND11_TYPE_CASTER(tarvex::Float32Argument, handle_type_name<array_t<float>>::name);

    bool load(handle src, bool convert) {
        if (tarvex::Float32Argument::is_plain(src)) {
            value = tarvex::Float32Argument(reinterpret_borrow<object>(src));
            return true;
        }
        if (convert && tarvex::Float32Argument::is_plain_double(src) &&
            tarvex::Float32Argument::casts_quietly(src)) {
            value = tarvex::Float32Argument(reinterpret_borrow<object>(src), true);
            return true;
        }
        make_caster<array_t<float>> general;
        if (!general.load(src, convert)) return false;
        value = tarvex::Float32Argument(std::move(cast_op<array_t<float>&>(general)));
        return true;
    }

    static handle cast(const tarvex::Float32Argument& src, return_value_policy, handle) {
        return src.object().inc_ref();
    }
};

template <>
struct type_caster<tarvex::UnreadArgument> {
    PYBIND11_TYPE_CASTER(tarvex::UnreadArgument, handle_type_name<array_t<float>>::name);

    bool load(handle src, bool convert) {
        if (tarvex::Float32Argument::is_plain(src) ||
            (convert && tarvex::Float32Argument::is_plain_double(src) &&
             tarvex::Float32Argument::casts_quietly(src))) {
            value = tarvex::UnreadArgument(reinterpret_borrow<object>(src));
            return true;
        }
        make_caster<array_t<float>> general;
        if (!general.load(src, convert)) return false;
        value = tarvex::UnreadArgument(std::move(cast_op<array_t<float>&>(general)));
        return true;
    }

    static handle cast(const tarvex::UnreadArgument& src, return_value_policy, handle) {
        return src.object().inc_ref();
    }
};

}  // namespace detail
}  // namespace pybind11
