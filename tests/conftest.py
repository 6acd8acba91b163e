"""Hypothesis profiles: a fixed, bounded one for CI, a longer one for local runs
(TARVEX_HYPOTHESIS_PROFILE=thorough python -m pytest tests/test_properties.py),
and shorter ones for the sanitizer run (.ci/sanitize) and the run under
emulation (.ci/check_aarch64_module.sh)."""

import os

from hypothesis import HealthCheck, settings

settings.register_profile(
    "ci",
    max_examples=300,
    derandomize=True,
    deadline=None,
    database=None,
    print_blob=True,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large],
)
settings.register_profile(
    "thorough",
    parent=settings.get_profile("ci"),
    max_examples=5000,
    derandomize=False,
)
# Under AddressSanitizer, with every Python allocation going through its
# allocator, the high-precision references of the properties run dozens of
# times slower (quartic_argmin's: 20 s in the normal run, over 25 minutes
# there). That run looks for memory errors rather than rare inputs, so it
# takes sixty examples (derandomized, the same each run) instead of 300.
settings.register_profile(
    "sanitize",
    parent=settings.get_profile("ci"),
    max_examples=60,
)
# Under qemu-user every floating-point operation is emulated, and
# quartic_argmin's property against its 50-digit reference takes three
# minutes for 300 examples, nearly half of that stage. That run checks that
# 64-bit ARM answers as x86-64 does, not a search for rare inputs, which the
# x86-64 run makes; sixty derandomized examples, the same each run, suffice.
settings.register_profile(
    "emulated",
    parent=settings.get_profile("ci"),
    max_examples=60,
)
settings.load_profile(os.environ.get("TARVEX_HYPOTHESIS_PROFILE", "ci"))
