#include "module/quartic_argmin.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "module/argmin_operand.h"
#include "solver/argmin/solve_argmin.h"

namespace py = pybind11;

namespace tarvex {
namespace {

constexpr const char* names[6] = {"a", "b", "c", "d", "lo", "hi"};

using Shape = std::vector<py::ssize_t>;

Shape shape_of(const py::array& array) {
    return Shape(array.shape(), array.shape() + array.ndim());
}

std::string shape_text(const Shape& shape) {
    std::ostringstream text;
    text << '(';
    for (std::size_t i = 0; i < shape.size(); ++i) text << (i ? ", " : "") << shape[i];
    text << (shape.size() == 1 ? ",)" : ")");
    return text.str();
}

std::string dtype_text(const py::dtype& dtype) { return py::str(dtype).cast<std::string>(); }

// A coefficient as a NumPy array of a real type; anything NumPy reads as
// complex, object, text or time is refused. Not py::array::ensure: that
// clears the error of a failed conversion, and the caller would be left
// with nothing to see (a ragged list's ValueError, an `__array__` method's
// own exception, a KeyboardInterrupt).
py::array real_array(const py::object& value, const char* name) {
    namespace npy = py::detail;
    auto array = py::reinterpret_steal<py::array>(npy::npy_api::get().PyArray_FromAny_(
        value.ptr(), nullptr, 0, 0, npy::npy_api::NPY_ARRAY_ENSUREARRAY_, nullptr));
    if (!array) throw py::error_already_set();
    const char kind = array.dtype().kind();
    if (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f') {
        throw py::type_error(std::string("quartic_argmin: ") + name +
                             " must hold real numbers (bool, integer or float), not " +
                             dtype_text(array.dtype()));
    }
    return array;
}

bool native(const py::dtype& dtype, int type_num) {
    return dtype.num() == type_num && dtype.byteorder() != '>' && dtype.byteorder() != '<';
}

bool is_float32(const py::array& array) {
    return native(array.dtype(), py::detail::npy_api::NPY_FLOAT_);
}

// "a, b, c and d", or with the bounds given "a, b, c, d and lo".
std::string names_of(const std::vector<int>& taken) {
    std::string text;
    for (std::size_t i = 0; i < taken.size(); ++i)
        text += std::string(i == 0 ? "" : i + 1 == taken.size() ? " and " : ", ") + names[taken[i]];
    return text;
}

// The arguments given, in order: the coefficients and any bounds that are
// not None, with their positions among a, b, c, d, lo, hi.
struct Arguments {
    std::vector<py::array> arrays;
    std::vector<int> taken;
};

Shape broadcast_shape(const Arguments& arguments) {
    const std::vector<py::array>& arrays = arguments.arrays;
    std::size_t ndim = 0;
    for (const py::array& array : arrays)
        ndim = std::max(ndim, static_cast<std::size_t>(array.ndim()));
    Shape shape(ndim, 1);
    for (const py::array& array : arrays) {
        const std::size_t offset = ndim - array.ndim();
        for (py::ssize_t i = 0; i < array.ndim(); ++i) {
            const py::ssize_t extent = array.shape(i);
            py::ssize_t& target = shape[offset + i];
            if (extent == target || extent == 1) continue;
            if (target == 1) {
                target = extent;
                continue;
            }
            std::ostringstream message;
            message << "quartic_argmin: " << names_of(arguments.taken)
                    << " could not be broadcast together with shapes";
            for (const py::array& each : arrays) message << ' ' << shape_text(shape_of(each));
            throw py::value_error(message.str());
        }
    }
    return shape;
}

// The number of elements of the broadcast shape, refused where it does not
// fit an array's index (the product would otherwise wrap around). A zero
// extent makes the product zero however large the others are; NumPy then
// decides whether such an array can exist.
py::ssize_t element_count(const Shape& shape, const Arguments& arguments) {
    if (std::find(shape.begin(), shape.end(), 0) != shape.end()) return 0;
    py::ssize_t n = 1;
    for (const py::ssize_t extent : shape) {
        if (extent > std::numeric_limits<py::ssize_t>::max() / n)
            throw py::value_error("quartic_argmin: " + names_of(arguments.taken) +
                                  " broadcast to shape " + shape_text(shape) +
                                  ", too many elements for one array");
        n *= extent;
    }
    return n;
}

// The bounds take no part: they only say where to look.
py::dtype result_dtype(const py::object& dtype, const Arguments& arguments) {
    if (dtype.is_none()) {
        const auto coefficients = arguments.arrays.begin();
        const bool all_float32 = std::all_of(coefficients, coefficients + 4, is_float32);
        return all_float32 ? py::dtype::of<float>() : py::dtype::of<double>();
    }
    const py::dtype chosen = py::dtype::from_args(dtype);
    if (!native(chosen, py::detail::npy_api::NPY_FLOAT_) &&
        !native(chosen, py::detail::npy_api::NPY_DOUBLE_)) {
        throw py::type_error("quartic_argmin: dtype must be float32 or float64, not " +
                             dtype_text(chosen));
    }
    return chosen;
}

// Asked from the calling thread while the team works with the GIL
// released: takes the GIL back for a moment to run pending signal handlers.
// A handler that raises (Ctrl-C's KeyboardInterrupt) leaves its exception
// set, and the batch stops.
bool signal_raised(void*) {
    py::gil_scoped_acquire hold;
    return PyErr_CheckSignals() != 0;
}

// Python runs signal handlers on its main thread only. Elsewhere there is
// nothing to ask, and taking the GIL back to ask would only hold up the
// Python threads running meanwhile.
bool runs_signal_handlers() {
    const py::object main_thread = py::module_::import("threading").attr("main_thread")();
    return main_thread.attr("ident").cast<unsigned long>() == PyThread_get_thread_ident();
}

// The common call, answered without building shapes or dtype objects: four
// arrays of one shape, each C-contiguous, aligned and native float64 (or all
// float32), no `out`, no `dtype`, small enough for the calling thread. Gives
// a null object where it does not apply.
py::object small_plain_call(const py::handle (&values)[4]) {
    namespace npy = py::detail;
    const npy::npy_api& api = npy::npy_api::get();
    const auto* first = npy::array_proxy(values[0].ptr());
    int type_num = -1;
    for (const py::handle& value : values) {
        if (!api.PyArray_Check_(value.ptr())) return py::object();
        const auto* array = npy::array_proxy(value.ptr());
        constexpr int needed =
            npy::npy_api::NPY_ARRAY_C_CONTIGUOUS_ | npy::npy_api::NPY_ARRAY_ALIGNED_;
        if ((array->flags & needed) != needed || array->nd != first->nd) return py::object();
        for (int i = 0; i < array->nd; ++i)
            if (array->dimensions[i] != first->dimensions[i]) return py::object();
        const auto* descr = npy::array_descriptor_proxy(array->descr);
        if (descr->byteorder == '>' || descr->byteorder == '<') return py::object();
        if (type_num == -1) type_num = descr->type_num;
        if (descr->type_num != type_num) type_num = -2;
    }
    const bool float32 = type_num == npy::npy_api::NPY_FLOAT_;
    if (!float32 && type_num != npy::npy_api::NPY_DOUBLE_) return py::object();
    py::ssize_t n = 1;
    for (int i = 0; i < first->nd; ++i) n *= first->dimensions[i];
    if (n > argmin_serial_threshold) return py::object();
    const ArgminType type = float32 ? ArgminType::float32 : ArgminType::float64;
    ArgminInput inputs[4];
    for (int k = 0; k < 4; ++k) inputs[k] = {npy::array_proxy(values[k].ptr())->data, type, false};
    py::object result = py::reinterpret_steal<py::object>(
        api.PyArray_NewFromDescr_(api.PyArray_Type_, api.PyArray_DescrFromType_(type_num),
                                  first->nd, first->dimensions, nullptr, nullptr, 0, nullptr));
    if (!result) throw py::error_already_set();
    solve_argmin(n, inputs, {npy::array_proxy(result.ptr())->data, type});
    return result;
}

}  // namespace

py::object quartic_argmin(py::object a, py::object b, py::object c, py::object d, py::object lo,
                          py::object hi, py::object out, py::object dtype) {
    const bool bounded = !lo.is_none() || !hi.is_none();
    if (out.is_none() && dtype.is_none() && !bounded) {
        py::object answer = small_plain_call({a, b, c, d});
        if (answer) return answer;
    }
    const py::object values[6] = {a, b, c, d, lo, hi};
    Arguments arguments;
    for (int k = 0; k < 6; ++k) {
        if (k >= 4 && values[k].is_none()) continue;
        arguments.arrays.push_back(real_array(values[k], names[k]));
        arguments.taken.push_back(k);
    }
    const Shape shape = broadcast_shape(arguments);
    const py::ssize_t n = element_count(shape, arguments);
    const py::dtype type = result_dtype(dtype, arguments);
    const bool float32_result = type.num() == py::detail::npy_api::NPY_FLOAT_;

    const bool has_out = !out.is_none();
    py::array out_array;  // an empty float64 array until set
    if (has_out) {
        if (!py::isinstance<py::array>(out))
            throw py::type_error("quartic_argmin: out must be a numpy.ndarray, not " +
                                 py::str(py::type::of(out).attr("__name__")).cast<std::string>());
        out_array = py::reinterpret_borrow<py::array>(out);
        if (shape_of(out_array) != shape)
            throw py::value_error("quartic_argmin: out has shape " +
                                  shape_text(shape_of(out_array)) + ", but the result has shape " +
                                  shape_text(shape));
        if (!native(out_array.dtype(), type.num()))
            throw py::type_error("quartic_argmin: out has dtype " + dtype_text(out_array.dtype()) +
                                 ", but the result has dtype " + dtype_text(type));
        if (!out_array.writeable()) throw py::value_error("quartic_argmin: out is read-only");
    }

    // The empty result needs no coefficient read.
    if (n == 0)
        return has_out ? out_array
                       : py::array(type, py::array::ShapeContainer(shape.begin(), shape.end()));
    if (shape.size() > static_cast<std::size_t>(argmin_max_dims))
        throw py::value_error("quartic_argmin: the result would have more than 64 dimensions");

    const BroadcastShape extents(shape.begin(), shape.end());
    // Reserved whole: each input points into its operand.
    std::vector<ArgminOperand> operands;
    operands.reserve(arguments.arrays.size());
    ArgminInput inputs[6];
    // An open side: the one value, -inf or +inf, repeated for every quartic.
    static const double open_ends[2] = {-std::numeric_limits<double>::infinity(),
                                        std::numeric_limits<double>::infinity()};
    inputs[4] = {&open_ends[0], ArgminType::float64, true};
    inputs[5] = {&open_ends[1], ArgminType::float64, true};
    for (std::size_t j = 0; j < arguments.arrays.size(); ++j) {
        operands.emplace_back(arguments.arrays[j], extents);
        inputs[arguments.taken[j]] = operands.back().input();
    }
    const ArgminInput coefficients[4] = {inputs[0], inputs[1], inputs[2], inputs[3]};
    const ArgminBounds bounds{inputs[4], inputs[5]};

    // The results go straight into `out` where the solver can write it and
    // it overlaps no input other than exactly; else into a new array.
    bool direct = has_out && (out_array.flags() & py::array::c_style) &&
                  (out_array.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_);
    for (const ArgminOperand& operand : operands)
        direct = direct && !operand.conflicts_with(out_array, extents);
    py::array result =
        direct ? out_array : py::array(type, py::array::ShapeContainer(shape.begin(), shape.end()));
    const ArgminOutput target{result.mutable_data(),
                              float32_result ? ArgminType::float32 : ArgminType::float64};

    const ArgminShape batch{static_cast<int>(extents.size()), extents.data()};
    bool finished;
    const auto solve = [&](const Interruption* asked) {
        return bounded ? solve_bounded_argmin(batch, coefficients, bounds, target, asked)
                       : solve_argmin(batch, coefficients, target, asked);
    };
    if (n <= argmin_serial_threshold) {
        finished = solve(nullptr);
    } else {
        const Interruption signals{&signal_raised, nullptr};
        const Interruption* asked = runs_signal_handlers() ? &signals : nullptr;
        py::gil_scoped_release release;
        finished = solve(asked);
    }
    if (!finished) throw py::error_already_set();

    if (!has_out) return std::move(result);
    if (!direct) out_array[py::ellipsis()] = result;
    return out_array;
}

}  // namespace tarvex
