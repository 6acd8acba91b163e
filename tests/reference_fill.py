"""An independent pure-Python model of the random fill: the published
MT19937-64 with its single-value seeding, and downscaling with rejection."""

MASK = 2**64 - 1
WORDS = 312
MIDDLE = 156
MATRIX_A = 0xB5026F5AA96619E9
UPPER = 0xFFFFFFFF80000000
LOWER = 0x7FFFFFFF

SCALING = 91774846137858465  # floor((2**64 - 1) / 201)
LIMIT = 18446744073709551465  # 201 * SCALING; draws at or above are rejected


class MersenneTwister64:
    def __init__(self, seed):
        state = [seed & MASK]
        for i in range(1, WORDS):
            previous = state[-1]
            state.append((6364136223846793005 * (previous ^ (previous >> 62)) + i) & MASK)
        self.state = state
        self.index = WORDS

    def _regenerate(self):
        mt = self.state
        for i in range(WORDS):
            x = (mt[i] & UPPER) | (mt[(i + 1) % WORDS] & LOWER)
            shifted = x >> 1
            if x & 1:
                shifted ^= MATRIX_A
            mt[i] = mt[(i + MIDDLE) % WORDS] ^ shifted
        self.index = 0

    def __call__(self):
        if self.index == WORDS:
            self._regenerate()
        x = self.state[self.index]
        self.index += 1
        x ^= (x >> 29) & 0x5555555555555555
        x ^= (x << 17) & 0x71D67FFFEDA60000
        x ^= (x << 37) & 0xFFF7EEE000000000
        x ^= x >> 43
        return x & MASK


def draws(seed, count):
    engine = MersenneTwister64(seed)
    return [engine() for _ in range(count)]


def coefficient(z):
    """The whole number from -100 to 100 that draw z stands for, or None."""
    if z >= LIMIT:
        return None
    return z // SCALING - 100


def fill(n, seed):
    """What a single thread writes: the accepted draws in order."""
    engine = MersenneTwister64(seed)
    values = []
    while len(values) < n:
        value = coefficient(engine())
        if value is not None:
            values.append(value)
    return values
