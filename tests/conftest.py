"""Hypothesis profiles: a fixed, bounded one for CI, a longer one for local runs
(TARVEX_HYPOTHESIS_PROFILE=thorough python -m pytest tests/test_properties.py),
and a shorter one for the sanitizer run (.ci/sanitize)."""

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
settings.load_profile(os.environ.get("TARVEX_HYPOTHESIS_PROFILE", "ci"))
