"""Hypothesis profiles: a fixed, bounded one for CI and a longer one for local runs
(TARVEX_HYPOTHESIS_PROFILE=thorough python -m pytest tests/test_properties.py)."""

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
settings.load_profile(os.environ.get("TARVEX_HYPOTHESIS_PROFILE", "ci"))
