"""The facts of config/product.env (version, uninstall key, demo release), for the Python tests."""
import pathlib

_ENV = pathlib.Path(__file__).resolve().parents[2] / "config" / "product.env"


def _read():
    facts = {}
    for line in _ENV.read_text(encoding="utf-8").splitlines():
        name, sep, value = line.partition("=")
        if not sep or line.startswith("#"):
            continue
        if len(value) >= 2 and value[0] == value[-1] == "'":
            value = value[1:-1]
        facts[name] = value
    return facts


FACTS = _read()
VERSION = FACTS["QUELLMAR_VERSION"]
UNINSTALL_KEY = FACTS["QUELLMAR_UNINSTALL_KEY"]
DEMO_VERSION = FACTS["QUELLMAR_DEMO_VERSION"]
DEMO_PORT = int(FACTS["QUELLMAR_DEMO_PORT"])
