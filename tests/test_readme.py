"""The README's interactive examples still give the output they show."""

import doctest
import re
from pathlib import Path

README = Path(__file__).resolve().parents[1] / "README.md"
SESSIONS = re.findall(r"^```pycon\n(.*?)^```$", README.read_text(), flags=re.S | re.M)


def test_readme_sessions_give_the_shown_output(capsys):
    assert SESSIONS, "no ```pycon block found in the README"
    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    for number, text in enumerate(SESSIONS):
        runner.run(parser.get_doctest(text, {}, f"README session {number}", str(README), 0))
    report = capsys.readouterr().out
    assert runner.failures == 0, report
