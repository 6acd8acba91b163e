"""The build backend pyproject.toml names: scikit-build-core, told to keep
its build tree between pip's isolated builds.

pip runs every `pip install .` in a new isolated environment at a new
temporary path. scikit-build-core records the path it configured a build
tree from and, finding itself at another, deletes the CMake cache and
CMakeFiles/, object files included, so that each install compiled the
whole project again (61-85 s). What a build tree depends on is the version
of scikit-build-core that configured it, not where pip happened to put it:
this backend gives scikit-build-core its version to record in place of its
path. A new version still starts the tree afresh.

What CMake itself caches from the old environment takes care of itself:
CMake records its own executables anew on every run, and searches again for
a package whose recorded folder is gone (pybind11). The pybind11 headers
are read from a copy in the build tree (CMakeLists.txt), so that the
objects that include them do not change their command line with the
environment's path. `bash .ci/check_reinstall.sh` checks that a second
install compiles nothing.
"""

from pathlib import Path

import scikit_build_core
import scikit_build_core.cmake
from scikit_build_core.build import *  # noqa: F403 (the hooks pip calls)
from scikit_build_core.build import __all__  # noqa: F401

# Read by scikit-build-core only to decide whether the build tree is stale
# and to record who configured it.
scikit_build_core.cmake.DIR = Path(f"scikit-build-core-{scikit_build_core.__version__}")
