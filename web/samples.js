// The playground's two built-in samples (also read by npm/test/playground.test.mjs).
export const SAMPLE_NOTATION = `[SCHEMA:User]
ID:int|name:str|email:str
[DATA]
1|Ann|_
2|Bob|bob@example.com
[FUNCTIONS]
[get_user]
DESC[Look up a user]
IN[user_id:int*]
OUT[user:@User.ID]

[CALL]
[get_user]
user_id:1
[RESULT]
[user:@User.ID]
1
[STATUS:str]
SUCCESS
[ERROR:str]
`;

export const SAMPLE_JSON = JSON.stringify({
  orders: [
    { id: 1, customer: 'Ann', total: 42.5, lines: [{ sku: 'A-1', qty: 2 }, { sku: 'B-7', qty: 1 }] },
    { id: 2, customer: 'Bob', total: 17.0, lines: [{ sku: 'A-1', qty: 1 }] },
  ],
}, null, 2);
