"""The headless runner `lumora` against the fake providers, with no display and no session bus:
runs from run files and from a saved scenario, the JSON and JUnit reports, History, the exit
statuses, refusals that name the place, and Ctrl+C.

usage: cli_test.py PATH/TO/lumora PATH/TO/lumora-fakes PATH/TO/lumora-devserver
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from loopback import http, start  # noqa: E402

LUMORA, FAKES, DEVSERVER = sys.argv[1:4]
del sys.argv[1:4]


def load_json(path):
    with open(path) as f:
        return json.load(f)


def read_text(path, encoding="utf-8"):
    with open(path, encoding=encoding) as f:
        return f.read()


class Fakes:
    def __enter__(self):
        self.proc, self.url = start([FAKES, "--port", "0"])
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(10)

    def control(self, name, body):
        return http(f"{self.url}/__control/{name}", body)

    def chats(self):
        reqs = http(f"{self.url}/__control/requests")
        return [r for r in reqs if r["method"] == "POST" and (r["path"].endswith("/chat/completions") or r["path"].endswith("/messages"))]


class CliTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fakes = Fakes().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.fakes.__exit__(None, None, None)

    def setUp(self):
        self.fakes.control("reset", {})
        self.dir = tempfile.mkdtemp(prefix="lumora-cli-test-")
        self.data = os.path.join(self.dir, "data")
        self.settings = os.path.join(self.dir, "settings.json")
        with open(self.settings, "w") as f:
            json.dump({"openaiBase": f"{self.fakes.url}/oa/v1", "anthropicBase": f"{self.fakes.url}/anthropic/v1"}, f)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def env(self):
        # No display, no session bus, no desktop: what a CI runner has.
        return {
            "PATH": "/usr/bin:/bin",
            "HOME": self.dir,
            "LANG": "C.UTF-8",
            "LUMORA_API_KEY_OPENAI": "sk-test-openai",
            "LUMORA_API_KEY_ANTHROPIC": "sk-test-anthropic",
        }

    def lumora(self, *args, timeout=60):
        cmd = [LUMORA, *args, "--data-dir", self.data, "--settings", self.settings]
        return subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, env=self.env())

    RUN = """
name: capitals
prompts:
  - {id: short, text: "Name the capital of {{country}}."}
  - {id: long, label: Long form, text: "Tell me about the capital of {{country}} ({{expected}})."}
models: ["openai:gpt-4o-mini", "anthropic:claude-3-5-haiku-latest"]
tests:
  - {vars: {country: France, expected: France}}
  - {vars: {country: Japan, expected: Japan}}
  - {vars: {country: Peru, expected: Peru}}
rules:
  - {name: names the country, mode: contains, text: "{{expected}}"}
parameters: {temperature: 0}
"""

    def test_run_file_makes_every_call_and_writes_the_reports(self):
        run = self.write("run.yaml", self.RUN)
        out = os.path.join(self.dir, "out.json")
        junit = os.path.join(self.dir, "junit.xml")
        r = self.lumora("run", run, "--output", out, "--junit", junit)
        self.assertEqual(r.returncode, 0, r.stderr)
        chats = self.fakes.chats()
        self.assertEqual(len(chats), 12)
        # The keys come from the environment; the run file names none.
        auth = {c["headers"].get("authorization") or c["headers"].get("x-api-key") for c in chats}
        self.assertEqual(auth, {"Bearer sk-test-openai", "sk-test-anthropic"})
        self.assertTrue(all(json.loads(c["body"]).get("temperature") == 0 for c in chats))

        report = load_json(out)
        self.assertEqual(report["exportVersion"], "1.0")
        runs = report["runs"]
        self.assertEqual(len(runs), 12)
        first = runs[0]
        for column in ("session_id", "run_id", "provider_id", "model_id", "model_label", "status", "latency_ms",
                       "output_text", "prompt_template", "prompt_compiled", "variant_id", "variant_name",
                       "input_tokens", "output_tokens", "cost_usd", "evaluator_verdicts", "row_id", "row_number",
                       "var_country", "var_expected"):
            self.assertIn(column, first)
        # Rows first, then prompts, then models.
        self.assertEqual([(x["row_number"], x["variant_id"], x["provider_id"]) for x in runs[:4]],
                         [(1, "short", "openai"), (1, "short", "anthropic"), (1, "long", "openai"),
                          (1, "long", "anthropic")])
        self.assertEqual(first["prompt_compiled"], "Name the capital of France.")
        self.assertEqual(runs[4]["var_country"], "Japan")
        self.assertEqual(first["evaluator_verdicts"], [{"rule": "names the country", "passed": True}])

        import junitparser
        xml = junitparser.JUnitXml.fromfile(junit)
        cases = [c for suite in xml for c in suite]
        self.assertEqual(len(cases), 12)
        self.assertTrue(all(c.is_passed for c in cases))

        # The summary: a line per prompt × model.
        self.assertRegex(r.stdout, r"prompt\s+model\s+cells\s+passed")
        self.assertRegex(r.stdout, r"Long form\s+anthropic:claude-3-5-haiku-latest\s+3\s+3/3 \(100%\)")
        # Progress without a terminal: plain lines.
        self.assertIn("lumora: 12/12", r.stderr)
        self.assertNotIn("\r", r.stderr)

        # Recorded in History, where the app and `history show` find it.
        listed = json.loads(self.lumora("history", "list", "--json").stdout)
        self.assertEqual(len(listed), 1)
        self.assertEqual((listed[0]["completed_count"], listed[0]["failed_count"]), (12, 0))
        shown = json.loads(self.lumora("history", "show", listed[0]["run_id"], "--json").stdout)
        self.assertEqual(len(shown["results"]), 12)
        self.assertEqual(shown["results"][5]["row_values"], {"country": "Japan", "expected": "Japan"})
        self.assertEqual(shown["studio_state"]["promptVariants"][1]["label"], "Long form")
        self.assertEqual(shown["studio_state"]["modelParameters"]["evaluators"][0]["text"], "{{expected}}")

    def test_a_failing_rule_exits_1_with_failures_in_the_junit_file(self):
        run = self.write("run.yaml", self.RUN.replace('{vars: {country: Peru, expected: Peru}}',
                                                      '{vars: {country: Peru, expected: Lima}}'))
        junit = os.path.join(self.dir, "junit.xml")
        r = self.lumora("run", run, "--junit", junit, "--no-history")
        self.assertEqual(r.returncode, 1, r.stderr)
        import junitparser
        xml = junitparser.JUnitXml.fromfile(junit)
        failed = [c for suite in xml for c in suite if not c.is_passed]
        # Only the short prompt leaves "Lima" out of the echoed answer.
        self.assertEqual(len(failed), 2)
        self.assertTrue(all(isinstance(c.result[0], junitparser.Failure) for c in failed))
        self.assertIn('names the country: Missing "Lima"', failed[0].result[0].message)
        # --no-history records nothing.
        self.assertEqual(json.loads(self.lumora("history", "list", "--json").stdout), [])

    def test_failed_calls_and_no_failed_rule_exit_3(self):
        self.fakes.control("respond", {"method": "POST", "path": "/oa/v1/chat/completions", "status": 401,
                                       "body": '{"error": {"message": "bad key"}}'})
        run = self.write("run.json", json.dumps({"prompts": ["Hi"], "models": ["openai:gpt-4o-mini",
                                                                             "anthropic:claude-3-5-haiku-latest"]}))
        out = os.path.join(self.dir, "out.csv")
        r = self.lumora("run", run, "--output", out)
        self.assertEqual(r.returncode, 3, r.stderr)
        text = read_text(out, "utf-8-sig")
        self.assertTrue(text.startswith("session_id,scenario_name,run_id"))
        self.assertIn("failed", text)
        self.assertNotIn("sk-test", r.stdout + r.stderr + text)

    def test_refusals_name_the_file_line_and_field(self):
        cases = [
            ("bad.yaml", "prompts: [Hi]\nmodels:\n  - openai:gpt-4o-mini\n  - 42\n", r'bad\.yaml:4:5: models\[1\]: expected "kind:model-id"'),
            ("bad.yaml", "prompts: [Hi]\nmodels: [nosuch:model]\n", r"bad\.yaml:2:10: models\[0\]: Unknown provider kind"),
            ("bad.yaml", "prompts: [Hi]\nmodels: [openai:x]\nrepeat: 11\n", r"bad\.yaml:3:9: repeat: expected a whole number from 1 to 10"),
            ("bad.yaml", "prompts: [Hi]\nmodels: [openai:x]\nrulez: []\n", r"bad\.yaml:3:1: rulez: not a run file member"),
            ("bad.yaml", "prompts: [Hi]\nmodels: [openai:x]\nrules:\n  - {name: r, type: sounds}\n",
             r"bad\.yaml:4:5: rules\[0\]\.type: expected one of"),
            ("bad.yaml", "prompts: [\n", r"bad\.yaml:\d+:\d+: "),
            ("bad.json", '{"prompts": ["Hi"], "models": ["openai:x"], "tests": [{"vars": {"a": 1}}, 3]}',
             r"bad\.json:1:\d+: tests\[1\]: expected \{vars"),
            ("bad.yaml", "prompts: [Hi]\nmodels: [openai:x]\ntests: missing.csv\n", r"bad\.yaml:3:8: tests: missing\.csv"),
            ("bad.yaml", "prompts: [Hi]\nmodels: [openai:x]\ntests: cases.csv\n",
             r"bad\.yaml:3:8: tests: cases\.csv: Row 3 has 3 cells but there are 2 headers\."),
            ("bad.yaml", "prompts: [Hi]\nmodels: [openai:x]\nbudget: 0\n", r"bad\.yaml: The budget is \$0, so nothing was run\."),
            ("bad.yaml", "prompts: [Hi]\nmodels: [saved:Nobody]\n", r"bad\.yaml:2:10: models\[0\]: no saved model is called"),
        ]
        self.write("cases.csv", "a,b\n1,2\n1,2,3\n")
        for name, text, pattern in cases:
            with self.subTest(text=text):
                r = self.lumora("run", self.write(name, text))
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertRegex(r.stderr, pattern)
        self.assertEqual(self.fakes.chats(), [])
        # A key missing from the environment is named before any call.
        env = self.env()
        del env["LUMORA_API_KEY_OPENAI"]
        r = subprocess.run([LUMORA, "run", self.write("k.yaml", "prompts: [Hi]\nmodels: [openai:gpt-4o-mini]\n"),
                            "--data-dir", self.data, "--settings", self.settings], capture_output=True, text=True,
                           env=env, timeout=60)
        self.assertEqual(r.returncode, 2)
        self.assertIn("LUMORA_API_KEY_OPENAI is not set", r.stderr)

    def test_a_table_file_feeds_the_rows(self):
        self.write("cases.csv", "country,expected\nFrance,France\nChile,Santiago\n")
        run = self.write("run.yaml", "prompts: [\"About {{country}}\"]\nmodels: [openai:gpt-4o-mini]\n"
                                     "tests: cases.csv\nrules: [{type: contains, text: '{{expected}}'}]\nrepeat: 2\n")
        out = os.path.join(self.dir, "out.json")
        r = self.lumora("run", run, "--output", out, "--no-history")
        self.assertEqual(r.returncode, 1, r.stderr)
        runs = load_json(out)["runs"]
        self.assertEqual([(x["var_country"], x["sample"]) for x in runs],
                         [("France", 1), ("France", 2), ("Chile", 1), ("Chile", 2)])
        self.assertEqual([x["evaluator_verdicts"][0]["passed"] for x in runs], [True, True, False, False])

    def test_a_saved_scenario_runs_with_the_vault_key(self):
        dev, base = start([DEVSERVER, "--data-dir", self.data, "--port", "0", "--token", "t", "--settings",
                           self.settings])
        try:
            def invoke(cmd, args):
                answer = http(f"{base}/__bridge/invoke", {"cmd": cmd, "args": args}, {"Authorization": "Bearer t"})
                self.assertTrue(answer["ok"], answer)
                return answer["value"]
            provider = invoke("providers_upsert", {"input": {"name": "Work OpenAI", "providerKind": "openai",
                                                              "apiKey": "sk-from-vault"}})
            invoke("saved_models_add", {"input": {"providerId": provider["id"], "modelId": "gpt-4o-mini",
                                                  "displayName": "Mini", "modality": "text", "referenceImage": False,
                                                  "referenceAudio": False, "acceptsFileAttachments": False,
                                                  "inputPricePerMTok": 1.0, "outputPricePerMTok": 2.0}})
            state = {
                "selectedModels": [{"providerType": provider["id"], "modelId": "gpt-4o-mini"}],
                "prompt": "Hello {{name}}",
                "promptParameters": {"name": "Ada"},
                "modelParameters": {"evaluators": [{"name": "greets", "type": "contains", "text": "Ada"}]},
                "promptVariants": [{"id": "v1", "label": "v1", "text": "Hello {{name}}"},
                                   {"id": "v2", "label": "v2", "text": "Hi {{name}}!"}],
                "activeVariantId": "v1",
            }
            invoke("scenarios_save", {"input": {"name": "Greetings", "studioState": state}})
        finally:
            dev.terminate()
            dev.wait(10)
        listed = self.lumora("scenarios", "list")
        self.assertIn("Greetings", listed.stdout)
        self.assertIn("Mini", self.lumora("models", "list").stdout)
        out = os.path.join(self.dir, "out.json")
        r = self.lumora("run", "--scenario", "greetings", "--output", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        chats = self.fakes.chats()
        self.assertEqual(len(chats), 2)
        self.assertEqual({c["headers"]["authorization"] for c in chats}, {"Bearer sk-from-vault"})
        runs = load_json(out)["runs"]
        self.assertEqual([x["prompt_compiled"] for x in runs], ["Hello Ada", "Hi Ada!"])
        self.assertEqual(runs[0]["model_label"], "Mini")
        self.assertIsNotNone(runs[0]["cost_usd"])
        listed = json.loads(self.lumora("history", "list", "--json").stdout)
        self.assertEqual(listed[0]["scenario_id"] is not None, True)
        r = self.lumora("run", "--scenario", "Nope")
        self.assertEqual(r.returncode, 2)
        self.assertIn('scenario "Nope": no scenario has that name', r.stderr)

    def test_ctrl_c_stops_the_run_and_writes_what_answered(self):
        self.fakes.control("respond", {"method": "POST", "path": "/anthropic/v1/messages", "delayMs": 20000,
                                       "body": json.dumps({"content": [{"type": "text", "text": "late"}]})})
        run = self.write("run.yaml", self.RUN)
        out = os.path.join(self.dir, "out.json")
        junit = os.path.join(self.dir, "junit.xml")
        cmd = [LUMORA, "run", run, "--output", out, "--junit", junit, "--data-dir", self.data, "--settings",
               self.settings]
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=self.env())
        deadline = time.time() + 30
        while len([c for c in self.fakes.chats() if "/anthropic/" in c["path"]]) < 6 and time.time() < deadline:
            time.sleep(0.1)
        time.sleep(0.5)
        started = time.time()
        proc.send_signal(signal.SIGINT)
        stdout, stderr = proc.communicate(timeout=15)
        self.assertLess(time.time() - started, 10)
        self.assertEqual(proc.returncode, 130, stderr)
        runs = load_json(out)["runs"]
        self.assertEqual(len(runs), 12)
        self.assertEqual(sorted({x["status"] for x in runs}), ["completed", "stopped"])
        self.assertEqual(len([x for x in runs if x["status"] == "completed"]), 6)
        import junitparser
        cases = [c for suite in junitparser.JUnitXml.fromfile(junit) for c in suite]
        self.assertEqual(len([c for c in cases if c.is_skipped]), 6)
        listed = json.loads(self.lumora("history", "list", "--json").stdout)
        self.assertEqual((listed[0]["completed_count"], listed[0]["stopped"]), (6, True))

    def test_help_and_man_page_describe_every_option(self):
        r = subprocess.run([LUMORA, "--help"], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0)
        options = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]+)", r.stdout))
        self.assertGreaterEqual(options, {"--data-dir", "--settings", "--output", "--junit", "--no-history",
                                          "--scenario"})
        man_page = os.path.join(os.path.dirname(LUMORA), "packaging", "lumora.1")
        if os.path.exists(man_page):
            text = read_text(man_page).replace("\\-", "-")
            for option in options:
                self.assertIn(option, text)
        r = subprocess.run([LUMORA, "run"], capture_output=True, text=True)
        self.assertEqual(r.returncode, 2)
        self.assertIn("usage: lumora run FILE", r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
