#include "module/argmin_operand.h"

namespace py = pybind11;

namespace tarvex {
namespace {

bool read_in_place(const py::array& array) {
    namespace npy = py::detail;
    const py::dtype dtype = array.dtype();
    const bool floats =
        dtype.num() == npy::npy_api::NPY_FLOAT_ || dtype.num() == npy::npy_api::NPY_DOUBLE_;
    return floats && dtype.byteorder() != '>' && dtype.byteorder() != '<' &&
           (array.flags() & npy::npy_api::NPY_ARRAY_ALIGNED_);
}

// The array's values as aligned, native float64, at the size of the array
// it is a broadcast view of: each dimension along which it repeats one
// value (a zero stride) is cut down to that value, and broadcast back by
// the solver instead.
py::array own_values_as_float64(const py::array& array) {
    py::tuple index(array.ndim());
    for (py::ssize_t i = 0; i < array.ndim(); ++i) {
        const bool repeats = array.strides(i) == 0 && array.shape(i) > 1;
        index[i] = py::slice(0, repeats ? 1 : array.shape(i), 1);
    }
    py::object own = array.ndim() > 0 ? py::object(array[index]) : py::object(array);
    return py::module_::import("numpy").attr("require")(own, "float64", "CA");
}

}  // namespace

ArgminOperand::ArgminOperand(const py::array& array, const BroadcastShape& shape)
    : array_(read_in_place(array) ? array : own_values_as_float64(array)) {
    const std::size_t offset = shape.size() - static_cast<std::size_t>(array_.ndim());
    for (py::ssize_t i = 0; i < array_.ndim(); ++i)
        strides_[offset + i] = array_.shape(i) == 1 ? 0 : array_.strides(i);
}

ArgminInput ArgminOperand::input() const {
    const bool float32 = array_.dtype().num() == py::detail::npy_api::NPY_FLOAT_;
    return {array_.data(), float32 ? ArgminType::float32 : ArgminType::float64, false, strides_};
}

bool ArgminOperand::conflicts_with(const py::array& out, const BroadcastShape& shape) const {
    const char* data = static_cast<const char*>(array_.data());
    const char* low = data;
    const char* high = data + array_.itemsize();
    bool same = data == out.data() && array_.itemsize() == out.itemsize();
    for (std::size_t d = 0; d < shape.size(); ++d) {
        if (shape[d] == 1) continue;
        const std::int64_t span = strides_[d] * (shape[d] - 1);
        (span < 0 ? low : high) += span;
        same = same && strides_[d] == out.strides(static_cast<py::ssize_t>(d));
    }
    const char* out_begin = static_cast<const char*>(out.data());
    const char* out_end = out_begin + out.nbytes();
    return low < out_end && out_begin < high && !same;
}

}  // namespace tarvex
