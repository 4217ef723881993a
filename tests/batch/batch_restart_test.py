"""Batch runs end to end: the devserver hands a 1,000-call run to four batch services (OpenAI,
Anthropic, Gemini, xAI, the fakes), is killed with SIGKILL while it polls, starts again on the same
data directory and brings every result into one History run; each provider account gets one
submit. A cancelled run stops being polled and its calls fail "Cancelled". Also the runner:
`batch: true` waits for the results, `--detach` leaves them to `lumora batch status`.

usage: batch_restart_test.py PATH/TO/lumora-devserver PATH/TO/lumora-fakes PATH/TO/lumora
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from loopback import http, start, until  # noqa: E402

DEVSERVER, FAKES, LUMORA = sys.argv[1:4]
del sys.argv[1:4]
TOKEN = "batch-test"


class BatchRunTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fakes, cls.fake_url = start([FAKES, "--port", "0"])

    @classmethod
    def tearDownClass(cls):
        cls.fakes.terminate()
        cls.fakes.wait(10)

    def setUp(self):
        http(f"{self.fake_url}/__control/reset", {})
        self.dir = tempfile.mkdtemp(prefix="lumora-batch-test-")
        self.data = os.path.join(self.dir, "data")
        self.settings = os.path.join(self.dir, "settings.json")
        u = self.fake_url
        with open(self.settings, "w") as f:
            json.dump({"openaiBase": f"{u}/oa/v1", "anthropicBase": f"{u}/an/v1", "geminiBase": f"{u}/gm/v1beta",
                       "xaiBase": f"{u}/xai/v1", "batchPollFirstMs": 200, "batchPollMaxMs": 800}, f)
        self.dev = None

    def tearDown(self):
        if self.dev:
            self.dev.kill()
            self.dev.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)

    def start_devserver(self):
        self.dev, self.base = start([DEVSERVER, "--data-dir", self.data, "--port", "0", "--token", TOKEN,
                                     "--settings", self.settings])

    def invoke(self, cmd, args):
        answer = http(f"{self.base}/__bridge/invoke", {"cmd": cmd, "args": args},
                      {"Authorization": f"Bearer {TOKEN}"})
        self.assertTrue(answer["ok"], answer)
        return answer["value"]

    def providers(self):
        out = {}
        for kind in ("openai", "anthropic", "google", "xai"):
            p = self.invoke("providers_upsert", {"input": {"name": f"Batch {kind}", "providerKind": kind,
                                                            "apiKey": f"sk-{kind}-batch"}})
            out[kind] = p["id"]
        return out

    def batch_state(self):
        return http(f"{self.fake_url}/__control/batch")

    def run_input(self, run_id, cells):
        return {"input": {"runId": run_id, "startedAt": "2027-01-03T12:00:00Z",
                          "studioState": {"prompt": "Say {{n}}", "promptVariants": [{"id": "v1", "label": "v1",
                                                                                     "text": "Say {{n}}"}]},
                          "parameters": {"evaluators": [{"name": "says it", "type": "contains", "text": "{{n}}"}]},
                          "cells": cells}}

    def test_a_thousand_calls_survive_a_kill_while_polling(self):
        self.start_devserver()
        ids = self.providers()
        models = {"openai": "gpt-4o-mini", "anthropic": "claude-3-5-haiku-latest", "google": "gemini-1.5-flash",
                  "xai": "grok-3"}
        kinds = list(models)
        cells = []
        for i in range(1000):
            kind = kinds[i % len(kinds)]
            cells.append({"position": i, "providerId": ids[kind], "modelId": models[kind], "variantId": "v1",
                          "prompt": f"Say {i}", "rowId": f"r{i // 3 + 1}", "rowIndex": i // 3,
                          "rowValues": {"n": str(i)}})
        # Every batch stays running for a few polls; every 97th item fails at its provider.
        http(f"{self.fake_url}/__control/batch", {"pollsToEnd": 4, "failEvery": 97})
        started = time.time()
        submitted = self.invoke("batch_run_start", self.run_input("thousand", cells))
        submit_seconds = time.time() - started
        self.assertEqual(len(submitted["jobs"]), 4)
        self.assertEqual(submitted["live"], 0)
        print(f"submit of 1,000 calls to 4 accounts: {submit_seconds * 1000:.0f} ms", file=sys.stderr)

        # Killed while it polls: every batch has been asked about, none has ended.
        until(lambda: all(b["polls"] >= 1 for b in self.batch_state()["batches"]) and
              len(self.batch_state()["batches"]) == 4, what="the first polls")
        before = len(self.invoke("history_get", {"runId": "thousand"})["results"])
        self.dev.send_signal(signal.SIGKILL)
        self.dev.wait(10)
        self.dev = None

        self.assertLess(before, 1000, "every result was in before the kill")
        self.start_devserver()
        until(lambda: all(j["settled"] for j in self.invoke("batch_jobs_list", {"runId": "thousand"})),
              what="every job settled after the restart")
        run = self.invoke("history_get", {"runId": "thousand"})
        results = run["results"]
        self.assertEqual(len(results), 1000)
        self.assertEqual(len({r["row_values"]["n"] for r in results}), 1000)
        failed = [r for r in results if r["status"] == "failed"]
        self.assertGreater(len(failed), 0)
        self.assertTrue(all(r["error"] for r in failed))
        completed = [r for r in results if r["status"] == "completed"]
        self.assertEqual(len(completed) + len(failed), 1000)
        self.assertTrue(all(r["eval"]["passed"] for r in completed))
        # One submit per provider account, whatever the restart did.
        submits = self.batch_state()["submits"]
        self.assertEqual(sorted(submits.values()), [1, 1, 1, 1], submits)
        jobs = self.invoke("batch_jobs_list", {"runId": "thousand"})
        self.assertEqual({j["state"] for j in jobs}, {"ended"})
        self.assertEqual(sum(j["total"] for j in jobs), 1000)

    def test_cancel_stops_polling_and_fails_the_rest(self):
        self.start_devserver()
        ids = self.providers()
        http(f"{self.fake_url}/__control/batch", {"pollsToEnd": 100000})
        cells = [{"position": i, "providerId": ids["openai"], "modelId": "gpt-4o-mini", "variantId": "v1",
                  "prompt": f"Say {i}"} for i in range(30)]
        self.invoke("batch_run_start", self.run_input("cancelled", cells))
        until(lambda: self.batch_state()["batches"] and self.batch_state()["batches"][0]["polls"] >= 1,
              what="the first poll")
        self.invoke("batch_run_cancel", {"runId": "cancelled"})
        until(lambda: all(j["settled"] for j in self.invoke("batch_jobs_list", {"runId": "cancelled"})),
              what="the cancelled job settled")
        self.assertEqual(self.batch_state()["cancels"], 1)
        polls = self.batch_state()["batches"][0]["polls"]
        time.sleep(2)
        self.assertEqual(self.batch_state()["batches"][0]["polls"], polls, "polled after the cancel")
        run = self.invoke("history_get", {"runId": "cancelled"})
        self.assertTrue(run["stopped"])
        self.assertEqual(len(run["results"]), 30)
        self.assertEqual({r["error"] for r in run["results"]}, {"Cancelled"})

    def lumora(self, *args):
        return subprocess.run([LUMORA, *args, "--data-dir", self.data, "--settings", self.settings],
                              capture_output=True, text=True, timeout=120,
                              env={"PATH": "/usr/bin:/bin", "HOME": self.dir, "LANG": "C.UTF-8"})

    def test_the_runner_waits_for_its_batches_or_detaches(self):
        self.start_devserver()
        ids = self.providers()
        self.dev.terminate()
        self.dev.wait(10)
        self.dev = None
        run_file = os.path.join(self.dir, "run.yaml")
        with open(run_file, "w") as f:
            f.write(f"prompts: ['Say {{{{n}}}}']\nmodels: ['{ids['openai']}::gpt-4o-mini', "
                    f"'{ids['anthropic']}::claude-3-5-haiku-latest']\n"
                    "tests: [{vars: {n: one}}, {vars: {n: two}}, {vars: {n: three}}]\n"
                    "rules: [{type: contains, text: '{{n}}'}]\nbatch: true\n")
        out = os.path.join(self.dir, "out.json")
        http(f"{self.fake_url}/__control/batch", {"pollsToEnd": 2})
        r = self.lumora("run", run_file, "--output", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out) as f:
            runs = json.load(f)["runs"]
        self.assertEqual(len(runs), 6)
        self.assertEqual({x["status"] for x in runs}, {"completed"})
        self.assertEqual(sorted(self.batch_state()["submits"].values()), [1, 1])

        r = self.lumora("run", run_file, "--detach")
        self.assertEqual(r.returncode, 0, r.stderr)
        run_id = r.stdout.split()[0]
        status = until(lambda: (lambda s: s if "Finished" in s.stdout else None)(self.lumora("batch", "status", run_id)),
                       what="batch status to report the run finished")
        self.assertIn(f"lumora history show {run_id}", status.stdout)

        # Keys from the environment cannot be polled later, so a batch run refuses them.
        with open(run_file, "w") as f:
            f.write("prompts: [Hi]\nmodels: [groq:llama-3.1-8b-instant]\nbatch: true\n")
        r = subprocess.run([LUMORA, "run", run_file, "--data-dir", self.data, "--settings", self.settings],
                           capture_output=True, text=True, timeout=60,
                           env={"PATH": "/usr/bin:/bin", "HOME": self.dir, "LUMORA_API_KEY_GROQ": "k"})
        self.assertEqual(r.returncode, 2)
        self.assertIn("a batch run goes through a provider saved in the data directory", r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
