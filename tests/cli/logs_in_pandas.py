"""The README's lines that read the reader's logs into pandas, run as they
stand there with Debian's pandas, on a csv and a JSON Lines log that span
the end of summer time: each format comes out with the same columns of the
same types and values, the times as instants in UTC.

    logs_in_pandas.py README LOG_LINES

LOG_LINES writes the logs by the reader's own line functions."""

import os
import re
import subprocess
import sys
import tempfile

# Central Europe's rule, spelled out so that no time zone database is needed.
ZONE = "CET-1CEST,M3.5.0,M10.5.0/3"


def fail(message):
    print("logs_in_pandas: " + message, file=sys.stderr)
    sys.exit(1)


try:
    import pandas as pd
except ImportError:
    fail("no pandas for " + sys.executable + ": scripts/setup.sh installs python3-pandas")

readme_path, log_lines = sys.argv[1:3]
with open(readme_path, encoding="utf-8") as readme:
    blocks = re.findall(r"^```python\n(.*?)^```$", readme.read(), re.M | re.S)
if len(blocks) != 1:
    fail("the README has %d python blocks, not one" % len(blocks))

with tempfile.TemporaryDirectory(prefix="ykt-pandas-") as folder:
    subprocess.run([log_lines, folder], check=True, env=dict(os.environ, TZ=ZONE))
    for name in ("night.csv", "night.jsonl"):
        with open(os.path.join(folder, name), encoding="utf-8") as log:
            text = log.read()
        # The logs must span the change, or the test shows nothing.
        if "+02:00" not in text or "+01:00" not in text:
            fail(name + " does not span a change of offset:\n" + text)
    here = os.getcwd()
    os.chdir(folder)
    names = {}
    try:
        exec(blocks[0], names)
    finally:
        os.chdir(here)

expected = pd.DataFrame(
    {
        "time": pd.to_datetime(
            [
                "2026-10-25T00:30:00.125Z",
                "2026-10-25T01:30:00.125Z",
                "2026-10-25T01:45:00.250Z",
            ],
            utc=True,
        ),
        "code": [0x0A63, 0x0B57, 0x0FFF],
        "voltage": [0.9997, 1.0915, 1.5396],
        "celsius": [-0.0712, 23.4830, float("nan")],
        "fahrenheit": [31.8718, 74.2693, float("nan")],
        "port": ["/dev/ttyACM0"] * 3,
    }
)
for name in ("from_csv", "from_json"):
    if name not in names:
        fail("the README's lines make no " + name)
    frame = names[name]
    print(name + ":\n" + frame.to_string() + "\n" + frame.dtypes.to_string())
    try:
        pd.testing.assert_frame_equal(frame, expected, check_exact=False, rtol=1e-9)
    except AssertionError as error:
        fail(name + " is not as the reader wrote it: " + str(error))
