module fasttarget

go 1.19
