"""A throw-away home for a bench of verbisle-cli send, with a model record
that points at a loopback server."""
import contextlib
import json
import os
import tempfile


@contextlib.contextmanager
def cli_home(base_url):
    """Yields the environment to run the CLI in and the model record's path."""
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data",
                   XDG_CONFIG_HOME=home + "/config", XDG_CACHE_HOME=home + "/cache")
        model = os.path.join(home, "model.json")
        with open(model, "w") as f:
            json.dump({"id": "bench", "productName": "Bench", "modelId": "bench-1",
                       "baseUrl": base_url, "apiKey": "sk-bench", "type": "ModelType.openai"}, f)
        yield env, model
